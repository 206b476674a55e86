#include "text/checked_fields.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "text/call_site.h"
#include "text/io_error.h"
#include "text/program_stop.h"
#include "text/run_time_error.h"
#include "text/text_output.h"

namespace peltrix::text {
namespace {

using peltrix::testing::ReadFileBytes;
using peltrix::testing::TempDir;

class CheckedFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetIoError(0);
    ClearBreak();
    SetStopCleanup(nullptr);
    screen_.BindDevice(terminal_);
    screen_.Create();
  }

  testing::ScriptedTerminal terminal_;
  TextOutput screen_;
};

TEST_F(CheckedFieldsTest, WithoutAFailureEachWritesItsFieldAndGoesOn) {
  WriteTextOrStop(screen_, "ab", 4);
  WriteIntegerOrStop(screen_, -42, 5);
  WriteRealOrStop(screen_, 3.14159L, 7, 3);
  WriteLineEndOrStop(screen_);
  WriteLineOrStop(screen_, "Peltrix");
  EXPECT_EQ(terminal_.screen(), "  ab  -42  3.142\r\nPeltrix\r\n");
  EXPECT_EQ(PendingIoError(), 0);
}

// Each case fails on the line it names: its output is not open.
struct StopCase {
  const char* what;
  void (*write)(TextOutput&);
  int line;
};

// clang-format off
const StopCase kStopCases[] = {
    {"text", [](TextOutput& o) { WriteTextOrStop(o, "x", 3); }, __LINE__},
    {"integer", [](TextOutput& o) { WriteIntegerOrStop(o, 7, 0); }, __LINE__},
    {"real", [](TextOutput& o) { WriteRealOrStop(o, 1.5L, 6, 2); }, __LINE__},
    {"line end", [](TextOutput& o) { WriteLineEndOrStop(o); }, __LINE__},
    {"line", [](TextOutput& o) { WriteLineOrStop(o, "x"); }, __LINE__},
};
// clang-format on

void StandardOutputTo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
}

using CheckedFieldsDeathTest = CheckedFieldsTest;

TEST_F(CheckedFieldsDeathTest, AFailureStopsAndNamesTheCallersLine) {
  TempDir dir;
  const std::string out = dir.File("stdout");
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          StandardOutputTo(out);
          TextOutput closed;
          c.write(closed);
        },
        ::testing::ExitedWithCode(kFileNotOpenForOutput), "");
    std::uint16_t segment = 0, offset = 0;
    RunTimeErrorLocation(CallSite{__FILE__, c.line}, &segment, &offset);
    EXPECT_EQ(ReadFileBytes(out),
              RunTimeErrorLine(kFileNotOpenForOutput, segment, offset));
  }
}

TEST_F(CheckedFieldsDeathTest, AnEarlierUncheckedFailureStopsTheNextCheck) {
  TempDir dir;
  const std::string out = dir.File("stdout");
  EXPECT_EXIT(
      {
        StandardOutputTo(out);
        SetIoError(kDiskFull);
        WriteLineOrStop(screen_, "held back");
      },
      ::testing::ExitedWithCode(kDiskFull), "");
  EXPECT_EQ(ReadFileBytes(out).rfind("Runtime error 101 at ", 0), 0u);
}

// A disk that takes bytes up to offset `limit` and fails with `error` from
// there on, part-way through a write where it falls inside one.
off_t limit = 0;
int error = 0;
ssize_t LimitedWrite(int fd, const void* bytes, std::size_t size) {
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  if (offset >= limit) {
    errno = error;
    return -1;
  }
  if (offset + static_cast<off_t>(size) > limit) {
    size = static_cast<std::size_t>(limit - offset);
  }
  return ::write(fd, bytes, size);
}

// What a run left: exit code, standard output, the file.
struct Outcome {
  int exit_code = -1;
  std::string output;
  std::string file;
  bool operator==(const Outcome&) const = default;
};
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "exit " << o.exit_code << ", output [" << o.output << "], "
      << o.file.size() << " file bytes";
}

constexpr CallSite kNumberSite{"pair_comparison.cc", 54};
constexpr CallSite kBlankSite{"pair_comparison.cc", 55};

// In a child process: `prefix` bytes, the list (by the list writer or step
// by step), a closing text, the close and its check, on a file whose
// writes fail as set.
Outcome WriteListInChild(const TempDir& dir, std::size_t prefix,
                         const std::vector<std::int16_t>& values,
                         std::string_view separator, bool by_steps,
                         bool gather) {
  const std::string out = dir.File("stdout");
  const std::string path = dir.File("list.txt");
  ::unlink(path.c_str());
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    SetIoError(0);
    SetFileWriteForTesting(&LimitedWrite);
    SetFileGatheringForTesting(gather);
    TextOutput file;
    file.BindFile(path);
    file.Create();
    CheckIoError();
    WriteTextOrStop(file, std::string(prefix, 'p'), 0);
    if (by_steps) {
      for (const std::int16_t value : values) {
        WriteIntegerOrStop(file, value, 0, kNumberSite);
        WriteTextOrStop(file, separator, 0, kBlankSite);
      }
    } else {
      WriteIntegerListOrStop(file, values, separator, kNumberSite, kBlankSite);
    }
    WriteLineEndOrStop(file);
    WriteTextOrStop(file, "end", 6);
    file.Close();
    CheckIoError();
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  Outcome outcome;
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.output = ReadFileBytes(out);
  outcome.file = ReadFileBytes(path);
  return outcome;
}

TEST(WriteIntegerListOrStop, MakesTheStepsOfTheLoopAtEveryFailure) {
  // Lengths of one to five digits and below zero, so that the buffer's
  // edges fall on every kind of place.
  std::vector<std::int16_t> values;
  for (int k = 0; k < 200; ++k) {
    const int kinds[] = {7, 12, 3, 150, 9, 2048, 1, 32767, -5, 64, -32768};
    values.push_back(static_cast<std::int16_t>(kinds[k % 11] + (k % 3)));
  }
  TempDir dir;
  std::set<std::string> stops;
  // The blank of the report, a separator too long to go with its number in
  // one copy, and none.
  const struct {
    std::string_view separator;
    std::size_t prefix;
  } cases[] = {{" ", 0}, {" ", 1}, {" ", 127}, {" ,  ,  ,  , ", 3}, {"", 5}};
  for (const auto& [separator, prefix] : cases) {
    for (const bool gather : {true, false}) {
      limit = off_t{1} << 30;
      const Outcome whole = WriteListInChild(dir, prefix, values, separator,
                                             /*by_steps=*/true, gather);
      ASSERT_EQ(whole.exit_code, 0);
      // Failing at every few bytes up to the end, with each error.
      const auto size = static_cast<off_t>(whole.file.size());
      for (off_t at = 0; at <= size; at += 11) {
        limit = at;
        error = at % 2 == 0 ? ENOSPC : EIO;
        SCOPED_TRACE(::testing::Message()
                     << "separator [" << separator << "] prefix " << prefix
                     << " gather " << gather << " failing at " << at);
        const Outcome steps = WriteListInChild(dir, prefix, values, separator,
                                               /*by_steps=*/true, gather);
        const Outcome list = WriteListInChild(dir, prefix, values, separator,
                                              /*by_steps=*/false, gather);
        ASSERT_EQ(list, steps);
        stops.insert(list.output);
      }
      limit = off_t{1} << 30;
      EXPECT_EQ(WriteListInChild(dir, prefix, values, separator, false, gather),
                whole);
    }
  }
  // Failures fell on both kinds of step, each named by its own line.
  for (const CallSite site : {kNumberSite, kBlankSite}) {
    std::uint16_t segment = 0, offset = 0;
    RunTimeErrorLocation(site, &segment, &offset);
    EXPECT_EQ(stops.count(RunTimeErrorLine(kDiskFull, segment, offset)), 1u)
        << site.line;
  }
}

TEST_F(CheckedFieldsTest, AListOnTheScreenIsTheLoopsSteps) {
  const std::int16_t values[] = {3, 14, 159, 2653, 5, -8};
  for (const std::int16_t value : values) {
    WriteIntegerOrStop(screen_, value, 0);
    WriteTextOrStop(screen_, ", ", 0);
  }
  const std::string by_steps = terminal_.screen();
  terminal_.ClearScreen();
  WriteIntegerListOrStop(screen_, values, ", ", CallSite::Here(),
                         CallSite::Here());
  EXPECT_EQ(terminal_.screen(), by_steps);
  EXPECT_EQ(by_steps, "3, 14, 159, 2653, 5, -8, ");
}

}  // namespace
}  // namespace peltrix::text
