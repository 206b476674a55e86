// The built program on a real pseudo-terminal: the break key, the end of
// input, the signals that end it and the terminal settings it leaves
// behind, and a run with no terminal at all.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/save_file_builder.h"
#include "support/screen_texts.h"
#include "support/temp_dir.h"

namespace peltrix {
namespace {

using testing::DetachedRun;
using testing::EscapeBytes;
using testing::kGapPrompt;
using testing::kLowerQuestion;
using testing::kSavePrompt;
using testing::kWholeLengthPrompt;
using testing::Occurrences;
using testing::ProcessEnd;
using testing::PtySession;
using testing::RunWithoutTerminal;
using testing::SameTerminalSettings;
using testing::SaveFileBuilder;
using testing::TempDir;

class TerminalE2eTest : public ::testing::Test {
 protected:
  ::testing::AssertionResult StartProgram() {
    return session_.Start({PELTRIX_BINARY}, dir_.path());
  }

  // Starts the program and answers up to the save-file prompt.
  void StartAtSaveFilePrompt() {
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(session_.WaitFor(kGapPrompt));
    session_.SendLine("-");
    ASSERT_TRUE(session_.WaitFor(kSavePrompt));
    ASSERT_TRUE(session_.WaitFor(">"));
  }

  // Starts the program and loads three sequences.
  void StartAtReportPrompt() {
    ASSERT_TRUE(SaveFileBuilder()
                    .Add("alpha", "ACGTACGTACGTACGTACGT")
                    .Add("beta", "ACGTACGTACGTACGAACGT")
                    .Add("gamma", "ACGTAC-TACGTACGTGCGT")
                    .WriteTo(dir_.File("TEST.SAV")));
    ASSERT_NO_FATAL_FAILURE(StartAtSaveFilePrompt());
    session_.SendLine("TEST.SAV");
    ASSERT_TRUE(session_.WaitFor("Output  to?   <RET> for screen"));
  }

  // The same with the report in OUT.TXT, up to the first key prompt, the
  // choice of the whole length.
  void StartAtWholeLengthPrompt() {
    ASSERT_NO_FATAL_FAILURE(StartAtReportPrompt());
    session_.SendLine("OUT.TXT");
    ASSERT_TRUE(session_.WaitFor(kWholeLengthPrompt));
  }

  void ExpectEnd(bool exited, int code) {
    ProcessEnd end;
    ASSERT_TRUE(session_.WaitForExit(&end));
    EXPECT_EQ(end.exited, exited) << session_.Report();
    EXPECT_EQ(end.code, code) << session_.Report();
  }

  void ExpectSettingsRestored() {
    EXPECT_TRUE(
        SameTerminalSettings(session_.SettingsNow(), session_.SettingsBefore()))
        << session_.Report();
  }

  TempDir dir_;
  PtySession session_;
};

TEST_F(TerminalE2eTest, TheBreakKeyAtALinePromptShowsCaretCOnceAndGives255) {
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(session_.WaitFor(kGapPrompt));
  session_.SendCtrlC();
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(true, 255));
  EXPECT_EQ(Occurrences(session_.UnseenScreen(), "^C"), 1) << session_.Report();
  EXPECT_EQ(session_.StandardOutput(), "");
  ExpectSettingsRestored();
}

TEST_F(TerminalE2eTest, TheBreakKeyAtAKeyPromptGives255) {
  ASSERT_NO_FATAL_FAILURE(StartAtWholeLengthPrompt());
  session_.SendCtrlC();
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(true, 255));
  EXPECT_EQ(Occurrences(session_.UnseenScreen(), "^C"), 1) << session_.Report();
  ExpectSettingsRestored();
}

TEST_F(TerminalE2eTest, TheEndOfInputAtAPromptGives255) {
  ASSERT_NO_FATAL_FAILURE(StartAtSaveFilePrompt());
  session_.SendEof();
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(true, 255));
  ExpectSettingsRestored();
}

TEST_F(TerminalE2eTest, TerminatingSignalsRestoreTheSettings) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    PtySession session;
    ASSERT_TRUE(session.Start({PELTRIX_BINARY}, dir_.path()));
    ASSERT_TRUE(session.WaitFor(kGapPrompt));
    session.Signal(signal_number);
    ProcessEnd end;
    ASSERT_TRUE(session.WaitForExit(&end));
    EXPECT_FALSE(end.exited) << session.Report();
    EXPECT_EQ(end.code, signal_number) << session.Report();
    EXPECT_TRUE(
        SameTerminalSettings(session.SettingsNow(), session.SettingsBefore()))
        << session.Report();
  }
}

TEST_F(TerminalE2eTest, SignalsAtAKeyPromptRestoreTheLineSettings) {
  ASSERT_NO_FATAL_FAILURE(StartAtWholeLengthPrompt());
  session_.Signal(SIGTERM);
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(false, SIGTERM));
  ExpectSettingsRestored();
}

TEST_F(TerminalE2eTest, AnEscapeSequenceAtAKeyPromptDoesNotLeak) {
  ASSERT_NO_FATAL_FAILURE(StartAtWholeLengthPrompt());
  session_.SendKey("\x1b[A");  // cursor up: counts as no
  ASSERT_TRUE(session_.WaitFor("BEGIN at what nucleotide?"));
  // Had "[A" been left over, it would spoil this answer and the prompt
  // would come again.
  session_.SendLine("2");
  ASSERT_TRUE(session_.WaitFor("END at what nucleotide?"));
  EXPECT_EQ(Occurrences(session_.screen(), "BEGIN at what nucleotide?"), 1)
      << session_.Report();
  session_.SendLine("15");
  ASSERT_TRUE(session_.WaitFor("Need an lower matrix?"));
  session_.SendKey("\x1bOP");  // F1: no
  ASSERT_TRUE(session_.WaitFor("Need to build a file with the upper"));
  session_.SendKey("n");
  ASSERT_TRUE(session_.WaitFor("Analyze another seqment? [y/n]"));
  session_.SendKey("n");
  ASSERT_TRUE(session_.WaitFor("That's all folks ..."));
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(true, 0));
  ExpectSettingsRestored();
}

TEST_F(TerminalE2eTest, AWholeRunEndsWithZeroAndItsFiles) {
  ASSERT_NO_FATAL_FAILURE(StartAtWholeLengthPrompt());
  session_.SendKey("y");
  ASSERT_TRUE(session_.WaitFor("Need an lower matrix?"));
  session_.SendKey("y");
  ASSERT_TRUE(session_.WaitFor("Need to build a file with the upper"));
  session_.SendKey("Y");
  ASSERT_TRUE(session_.WaitFor("That's all folks ...\r"));
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(true, 0));
  ExpectSettingsRestored();
  EXPECT_EQ(session_.StandardOutput(), "");
  for (const char* name : {"OUT.TXT", "OUT.mat", "OUT.ut"}) {
    EXPECT_TRUE(testing::FileIsPresent(dir_.File(name))) << name;
  }
  EXPECT_NE(testing::ReadFileBytes(dir_.File("OUT.TXT"))
                .find("Whole sequence analyzed\r\n"),
            std::string::npos);
}

TEST_F(TerminalE2eTest, ARunTimeErrorGoesToStandardOutputNotTheScreen) {
  ASSERT_NO_FATAL_FAILURE(StartAtReportPrompt());
  // A directory where the lower matrix file goes: its create fails and
  // stops the program.
  ASSERT_TRUE(std::filesystem::create_directory(dir_.File("OUT.mat")));
  session_.SendLine("OUT.TXT");
  ASSERT_TRUE(session_.WaitFor(kWholeLengthPrompt));
  session_.SendKey("y");
  ASSERT_TRUE(session_.WaitFor(kLowerQuestion));
  session_.SendKey("y");
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(true, EISDIR));
  const std::regex error_line(
      "Runtime error 021 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  EXPECT_TRUE(std::regex_match(session_.StandardOutput(), error_line))
      << EscapeBytes(session_.StandardOutput());
  EXPECT_EQ(session_.screen().find("Runtime error"), std::string::npos)
      << session_.Report();
  ExpectSettingsRestored();
}

TEST(DetachedE2eTest, NoTerminalAndNoMoreInputGives255) {
  struct Case {
    const char* what;
    const char* input;
    bool close_input;
  };
  const Case cases[] = {
      {"empty input", "", false},
      {"closed input", "", true},
      {"input ending at the save-file prompt", "-\n", false},
      {"input ending inside a line", "-\nTEST.S", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DetachedRun run =
        RunWithoutTerminal({PELTRIX_BINARY}, c.input, c.close_input);
    ASSERT_TRUE(run.end.ended) << "still waiting for input";
    EXPECT_TRUE(run.end.exited);
    EXPECT_EQ(run.end.code, 255) << EscapeBytes(run.standard_output);
    // The prompts are on standard output, with no erase controls.
    EXPECT_EQ(run.standard_output.rfind(
                  "Peltrix\r\nWhat is the gap character?\r\n", 0),
              0u)
        << EscapeBytes(run.standard_output);
    EXPECT_EQ(run.standard_output.find('\x1b'), std::string::npos)
        << EscapeBytes(run.standard_output);
  }
}

}  // namespace
}  // namespace peltrix
