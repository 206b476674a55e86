#include "text/checked_fields.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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

}  // namespace
}  // namespace peltrix::text
