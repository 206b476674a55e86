/*
 * Runs every test in both gathering modes, with a GatheredScreen set between one or two
 * TextOutputs and a terminal that either logs its calls or writes to standard output. Text written
 * to an output collects in the screen and must reach the terminal before a read, a clear, the
 * screen's destruction or the end of the program. The ordering tests compare the terminal's calls
 * within this process. The stop tests run in a child process with its standard output sent to a
 * file, which the parent then reads back.
 */
#include "text/gathered_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "text/call_site.h"
#include "text/checked_fields.h"
#include "text/fields.h"
#include "text/io_error.h"
#include "text/program_stop.h"
#include "text/run_time_error.h"
#include "text/text_output.h"

namespace peltrix::text {
namespace {

using Mode = GatheredScreen::Mode;

// Logs each write and each read, so the order of the two shows.
class LoggingTerminal : public Terminal {
 public:
  // The two reads return different bytes and log different words, so a read forwarded to the wrong
  // call shows in both the result and the log.
  int ReadLineByte() override {
    log.push_back("read");
    return 'x';
  }
  int ReadKeyByte() override {
    log.push_back("key");
    return 'y';
  }
  int Write(std::string_view bytes) override {
    log.emplace_back(bytes);
    screen.append(bytes);
    return 0;
  }
  void ClearToLineEnd() override { log.push_back("clear"); }

  std::vector<std::string> log;
  std::string screen;
};

// Writes the screen straight to standard output, where the run-time error
// line goes too.
class StandardOutputTerminal : public LoggingTerminal {
 public:
  // Leaves the log alone: it is used in a child process whose memory the parent cannot see, so
  // only the bytes in the file count.
  int Write(std::string_view bytes) override {
    return ::write(STDOUT_FILENO, bytes.data(), bytes.size()) < 0 ? errno : 0;
  }
};

void StandardOutputTo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
}

class GatheredScreenTest : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    // The pending error and the break are kept outside the fixture, so a value left by an earlier
    // test would act on the first write here.
    SetIoError(0);
    ClearBreak();
  }
  testing::TempDir dir_;
};

TEST_P(GatheredScreenTest, EverythingWrittenIsOnTheScreenBeforeEachRead) {
  LoggingTerminal terminal;
  {
    // Declared before the output, so it is destroyed after it and the output never refers to a
    // dead device.
    GatheredScreen screen(terminal, GetParam());
    TextOutput output;
    output.BindDevice(screen);
    output.Create();
    WriteLine(output, "Peltrix");
    WriteText(output, "Prompt without line end? ", 0);
    EXPECT_EQ(screen.ReadKeyByte(), 'y');
    WriteInteger(output, 42, 5);
    EXPECT_EQ(screen.ReadLineByte(), 'x');
    WriteText(output, "row", 0);
    screen.ClearToLineEnd();
    WriteText(output, "last", 0);
  }  // the rest goes when the screen goes
  const std::vector<std::string> lines = {
      "Peltrix\r\n", "Prompt without line end? ",
      "key",         "   42",
      "read",        "row",
      "clear",       "last"};
  // Here a line end sends nothing, so the finished line and the prompt arrive as one write, forced
  // out by the key read. With lines, "Peltrix\r\n" has already gone alone and the read forces out
  // just the prompt.
  const std::vector<std::string> blocks = {
      "Peltrix\r\nPrompt without line end? ",
      "key",
      "   42",
      "read",
      "row",
      "clear",
      "last"};
  EXPECT_EQ(terminal.log, GetParam() == Mode::kLines ? lines : blocks);
}

TEST_P(GatheredScreenTest, KeepsTheOrderOfTwoOutputsOnOneScreen) {
  LoggingTerminal terminal;
  std::string expected;
  {
    GatheredScreen screen(terminal, GetParam());
    TextOutput prompts, report;
    prompts.BindDevice(screen);
    prompts.Create();
    report.BindDevice(screen);
    report.Create();
    // More than one block, so some of it goes out on the way.
    for (int i = 0; i < 1000; ++i) {
      // The parts of one line come from different outputs: for i = 2 the field goes through
      // prompts and the rest through report, for i = 3 the field and number through report and the
      // line end through prompts. Text held back per output would come out in the wrong order.
      WriteText(i % 2 == 0 ? prompts : report, "field", 7);
      WriteInteger(report, i, 0);
      WriteLineEnd(i % 3 == 0 ? prompts : report);
      expected += "  field" + std::to_string(i) + "\r\n";
    }
  }
  EXPECT_EQ(terminal.screen, expected);
  for (const std::string& write : terminal.log) {
    EXPECT_LE(write.size(), GatheredScreen::kBlockSize);
  }
  if (GetParam() == Mode::kBlocks) {
    // The lines make 11890 bytes (9 fixed bytes each and 2890 digits), so the bound is 11890 /
    // 2000 + 2 = 7 and at most 6 writes pass.
    EXPECT_LT(terminal.log.size(), expected.size() / 2000 + 2);
  } else {
    EXPECT_EQ(terminal.log.size(), 1000u);  // one write per line
  }
}

TEST_P(GatheredScreenTest, BreakShowsWhatWasWrittenThenTheCaret) {
  const std::string out = dir_.File("screen");
  // Exiting destroys no local objects, so the screen's destructor cannot deliver the text; the
  // stop itself has to.
  EXPECT_EXIT(
      {
        StandardOutputTo(out);
        StandardOutputTerminal terminal;
        GatheredScreen screen(terminal, GetParam());
        TextOutput output;
        output.BindDevice(screen);
        output.Create();
        WriteLine(output, "Analyzing 1 vs 2");
        WriteText(output, "Analyzing ", 0);
        NoteBreak();
        WriteInteger(output, 2, 0);  // the break acts here
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(kBreakExitCode), "");
  EXPECT_EQ(testing::ReadFileBytes(out),
            "Analyzing 1 vs 2\r\nAnalyzing ^C\r\n");
}

TEST_P(GatheredScreenTest, RunTimeErrorLineComesAfterWhatWasWritten) {
  const std::string out = dir_.File("screen");
  // Made outside the child's statement, so the parent can work out the same location for the line
  // it expects.
  const CallSite where = CallSite::Here();
  EXPECT_EXIT(
      {
        StandardOutputTo(out);
        StandardOutputTerminal terminal;
        GatheredScreen screen(terminal, GetParam());
        TextOutput output;
        output.BindDevice(screen);
        output.Create();
        WriteLine(output, "Peltrix");
        WriteText(output, "Analyzing ", 0);
        SetIoError(kDiskFull);
        CheckIoError(where);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(kDiskFull), "");
  std::uint16_t segment = 0, offset = 0;
  RunTimeErrorLocation(where, &segment, &offset);
  // The error line follows the unfinished "Analyzing " directly, with no line end put between
  // them.
  EXPECT_EQ(
      testing::ReadFileBytes(out),
      "Peltrix\r\nAnalyzing " + RunTimeErrorLine(kDiskFull, segment, offset));
}

TEST_P(GatheredScreenTest, EndOfInputShowsWhatWasWrittenFirst) {
  const std::string out = dir_.File("screen");
  EXPECT_EXIT(
      {
        StandardOutputTo(out);
        StandardOutputTerminal terminal;
        GatheredScreen screen(terminal, GetParam());
        TextOutput output;
        output.BindDevice(screen);
        output.Create();
        WriteText(output, "Prompt", 0);
        StopAtEndOfInput(screen);
      },
      ::testing::ExitedWithCode(kBreakExitCode), "");
  // The line end comes from the stop, and unlike a break it shows no caret.
  EXPECT_EQ(testing::ReadFileBytes(out), "Prompt\r\n");
}

INSTANTIATE_TEST_SUITE_P(BothModes, GatheredScreenTest,
                         ::testing::Values(Mode::kLines, Mode::kBlocks),
                         [](const auto& param_info) {
                           return param_info.param == Mode::kLines ? "Lines"
                                                                   : "Blocks";
                         });

}  // namespace
}  // namespace peltrix::text
