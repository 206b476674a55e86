/*
 * Checks how a run-time error line is formatted, how a call site becomes its two numbers, and what
 * happens when the program stops. The stop tests run in a child process that points its standard
 * output at a file; the parent checks the exit code and then the file's bytes. Their shared state
 * is the pending error, the break and the one registered cleanup, which must be reset between
 * tests.
 */
#include "text/run_time_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "support/temp_dir.h"
#include "text/call_site.h"
#include "text/io_error.h"
#include "text/program_stop.h"

namespace peltrix::text {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

struct LineCase {
  int number;
  std::uint16_t segment;
  std::uint16_t offset;
  const char* line;
};

// The number is padded to three digits and both halves of the location to four, so 5 at 0:0 gives
// "005 at 0000:0000".
TEST(RunTimeErrorLine, ThreeDigitsAndUpperCaseHex) {
  const LineCase cases[] = {
      {101, 0x0A1F, 0x0042, "Runtime error 101 at 0A1F:0042.\r\n"},
      {5, 0x0000, 0x0000, "Runtime error 005 at 0000:0000.\r\n"},
      {42, 0xBEEF, 0x00C0, "Runtime error 042 at BEEF:00C0.\r\n"},
      {255, 0xFFFF, 0xFFFF, "Runtime error 255 at FFFF:FFFF.\r\n"},
      {150, 0x1234, 0xABCD, "Runtime error 150 at 1234:ABCD.\r\n"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(RunTimeErrorLine(c.number, c.segment, c.offset), c.line);
  }
}

TEST(RunTimeErrorLocation, NamesTheFileAndTheLine) {
  // The two calls must stay on neighbouring lines, because the second offset is expected to be the
  // first line plus one.
  const text::CallSite first = text::CallSite::Here();
  const text::CallSite second = text::CallSite::Here();
  std::uint16_t first_segment = 0, first_offset = 0;
  // Starts different from first_segment, so the segments cannot compare equal just because neither
  // was stored.
  std::uint16_t second_segment = 1, second_offset = 0;
  RunTimeErrorLocation(first, &first_segment, &first_offset);
  RunTimeErrorLocation(second, &second_segment, &second_offset);
  EXPECT_EQ(first_segment, second_segment);
  EXPECT_EQ(first_offset, first.line);
  EXPECT_EQ(second_offset, first.line + 1);
}

// Stands for the terminal's restore: marks standard output, so the test sees
// that it ran, and ran before the error line.
void MarkCleanup() {
  // The count is 9, the length of "restored;" without its ending zero. The result is taken only to
  // satisfy compilers that warn when it is dropped.
  [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, "restored;", 9);
}

// Sends standard output of the (dying) process to `path`.
void StandardOutputTo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
}

class StopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetIoError(0);
    ClearBreak();
    SetStopCleanup(nullptr);
  }
  // Takes the cleanup away again, so none stays registered for a later test in the same process.
  void TearDown() override { SetStopCleanup(nullptr); }

  std::string ExpectedLine(int number, text::CallSite where) {
    std::uint16_t segment = 0, offset = 0;
    RunTimeErrorLocation(where, &segment, &offset);
    return RunTimeErrorLine(number, segment, offset);
  }

  TempDir dir_;
};

using StopDeathTest = StopTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is what the alias
// is for.
TEST_F(StopDeathTest, RunTimeErrorRestoresThenWritesItsLineToStandardOutput) {
  const std::string out = dir_.File("stdout");
  const int numbers[] = {101, 5, 150};
  for (const int number : numbers) {
    SCOPED_TRACE(number);
    const text::CallSite where = text::CallSite::Here();
    EXPECT_EXIT(
        {
          StandardOutputTo(out);
          SetStopCleanup(MarkCleanup);
          StopWithRunTimeError(number, where);
        },
        ::testing::ExitedWithCode(number), "");
    // The number is also the exit code, which works because these values fit in the eight bits a
    // parent gets to see.
    EXPECT_EQ(ReadFileBytes(out), "restored;" + ExpectedLine(number, where));
  }
}

TEST_F(StopDeathTest, CheckIoErrorStopsOnlyWhenAnErrorIsPending) {
  const std::string out = dir_.File("stdout");
  // Runs in the test process itself, so a stop here would end the whole test program.
  CheckIoError();  // nothing pending: goes on
  const text::CallSite where = text::CallSite::Here();
  EXPECT_EXIT(
      {
        StandardOutputTo(out);
        SetIoError(kFileNotOpenForOutput);
        CheckIoError(where);
      },
      ::testing::ExitedWithCode(kFileNotOpenForOutput), "");
  EXPECT_EQ(ReadFileBytes(out), ExpectedLine(kFileNotOpenForOutput, where));
}

TEST_F(StopDeathTest, StopProgramRunsTheCleanupOnceAndExits) {
  const std::string out = dir_.File("stdout");
  EXPECT_EXIT(
      {
        StandardOutputTo(out);
        SetStopCleanup(MarkCleanup);
        RunStopCleanup();  // a cleanup runs at most once
        StopProgram(3);
      },
      ::testing::ExitedWithCode(3), "");
  // StopProgram comes after a cleanup that has already run, so a second run would give
  // "restored;restored;".
  EXPECT_EQ(ReadFileBytes(out), "restored;");
  EXPECT_EXIT(
      {
        StandardOutputTo(out);
        SetStopCleanup(MarkCleanup);
        SetStopCleanup(nullptr);
        StopProgram(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Registering nullptr withdraws the earlier cleanup, so nothing is written, and the truncated
  // file no longer holds the first child's mark.
  EXPECT_EQ(ReadFileBytes(out), "");
}

}  // namespace
}  // namespace peltrix::text
