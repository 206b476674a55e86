// The built program on a real pseudo-terminal: the break key, the end of
// input, the signals that end and stop it and the terminal settings it
// leaves behind, the keys typed ahead of a question, a run with its answers
// redirected and one with no terminal at all, and the command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
using testing::kAnotherQuestion;
using testing::kClosingLine;
using testing::kGapPrompt;
using testing::kLowerQuestion;
using testing::kReportPrompt;
using testing::kSavePrompt;
using testing::kUpperQuestion;
using testing::kWholeLengthPrompt;
using testing::Occurrences;
using testing::ProcessEnd;
using testing::PtySession;
using testing::ReadFileBytes;
using testing::RunWithoutTerminal;
using testing::SameTerminalSettings;
using testing::SaveFileBuilder;
using testing::TempDir;
using testing::WriteFileBytes;

// Three short sequences to analyse.
bool WriteTestSaveFile(const std::string& path) {
  return SaveFileBuilder()
      .Add("alpha", "ACGTACGTACGTACGTACGT")
      .Add("beta", "ACGTACGTACGTACGAACGT")
      .Add("gamma", "ACGTAC-TACGTACGTGCGT")
      .WriteTo(path);
}

// True once the terminal is in the key mode (no line editing), waiting at
// most five seconds: a program that types must wait for it (what is typed
// before is dropped).
bool InKeyMode(const PtySession& session) {
  for (int i = 0; i < 500; ++i) {
    if ((session.SettingsNow().c_lflag & ICANON) == 0) return true;
    ::usleep(10000);
  }
  return false;
}

// A run of the program without a pseudo-terminal: standard input from
// `input_path`, standard output to `output_path` or, when `output_path` is
// empty, to a pipe whose reader has gone; standard error to `error_path`.
// Gives the wait status, or -1.
int RunProgram(const std::vector<std::string>& args,
               const std::string& input_path, const std::string& output_path,
               const std::string& error_path) {
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input_path.c_str(),
                                   O_RDONLY, 0);
  int readerless[2] = {-1, -1};
  if (output_path.empty()) {
    if (::pipe(readerless) != 0) return -1;
    ::close(readerless[0]);
    posix_spawn_file_actions_adddup2(&actions, readerless[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                     output_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A fresh session: no controlling terminal, and signals as the defaults.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, &attributes,
                                    argv.data(), nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (readerless[1] >= 0) ::close(readerless[1]);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return status;
}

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
    ASSERT_TRUE(WriteTestSaveFile(dir_.File("TEST.SAV")));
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

TEST_F(TerminalE2eTest, KeysTypedAheadOfAQuestionAreDropped) {
  ASSERT_NO_FATAL_FAILURE(StartAtWholeLengthPrompt());
  ASSERT_TRUE(InKeyMode(session_));
  // The Enter of a user used to line answers: it must not answer the next
  // question as no.
  session_.SendKey("y\r");
  ASSERT_TRUE(session_.WaitFor(kLowerQuestion));
  ASSERT_TRUE(InKeyMode(session_));
  session_.SendKey("y");
  ASSERT_TRUE(session_.WaitFor(kUpperQuestion));
  ASSERT_TRUE(InKeyMode(session_));
  session_.SendKey("y");
  ASSERT_TRUE(session_.WaitFor(kClosingLine));
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(true, 0));
  for (const char* name : {"OUT.mat", "OUT.ut"}) {
    EXPECT_TRUE(testing::FileIsPresent(dir_.File(name))) << name;
  }
  ExpectSettingsRestored();
}

// Starts the program under `term` in `dir`, which holds TEST.SAV, and
// answers up to a report named `report` and the choice of a range, 1 to
// 15.
void StartAtRangePass(PtySession& session, const TempDir& dir, const char* term,
                      const char* report) {
  ASSERT_TRUE(WriteTestSaveFile(dir.File("TEST.SAV")));
  {
    testing::ScopedTerm scoped(term);
    ASSERT_TRUE(session.Start({PELTRIX_BINARY}, dir.path()));
  }
  ASSERT_TRUE(session.WaitFor(std::string(kGapPrompt) + "\r"));
  session.SendLine("-");
  ASSERT_TRUE(session.WaitFor(">"));
  session.SendLine("TEST.SAV");
  ASSERT_TRUE(session.WaitFor(std::string(kReportPrompt) + "\r"));
  session.SendLine(report);
  ASSERT_TRUE(session.WaitFor(kWholeLengthPrompt));
  session.SendKey("n");
  ASSERT_TRUE(session.WaitFor("BEGIN at what nucleotide?\r"));
  session.SendLine("1");
  ASSERT_TRUE(session.WaitFor("END at what nucleotide?\r"));
  session.SendLine("15");
}

// Waits for `question`, types `key` and, 50 ms later, Enter, as a person
// does who ends every answer with Enter.
void AnswerKeyThenEnter(PtySession& session, const char* question,
                        const char* key) {
  ASSERT_TRUE(session.WaitFor(question));
  session.SendKey(key);
  ::usleep(50000);
  session.SendBytes("\r");
}

TEST(KeyAndEnterE2eTest, AnEnterRightAfterAKeyAnswersNothingElse) {
  for (const char* term : {"xterm", "dumb"}) {
    SCOPED_TRACE(term);
    TempDir dir;
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(StartAtRangePass(session, dir, term, "RANGE.TXT"));
    // Each Enter comes when the next question, key or line, is up.
    ASSERT_NO_FATAL_FAILURE(AnswerKeyThenEnter(session, kLowerQuestion, "y"));
    ASSERT_NO_FATAL_FAILURE(AnswerKeyThenEnter(session, kUpperQuestion, "y"));
    ASSERT_NO_FATAL_FAILURE(AnswerKeyThenEnter(session, kAnotherQuestion, "y"));
    ASSERT_TRUE(session.WaitFor(std::string(kReportPrompt) + "\r"));
    session.SendLine("REST.TXT");
    ASSERT_NO_FATAL_FAILURE(
        AnswerKeyThenEnter(session, kWholeLengthPrompt, "y"));
    ASSERT_NO_FATAL_FAILURE(AnswerKeyThenEnter(session, kLowerQuestion, "y"));
    ASSERT_NO_FATAL_FAILURE(AnswerKeyThenEnter(session, kUpperQuestion, "y"));
    ASSERT_TRUE(session.WaitFor(kClosingLine));
    ProcessEnd end;
    ASSERT_TRUE(session.WaitForExit(&end));
    EXPECT_TRUE(end.exited && end.code == 0) << session.Report();
    for (const char* name : {"RANGE.TXT", "RANGE.mat", "RANGE.ut", "REST.TXT",
                             "REST.mat", "REST.ut"}) {
      EXPECT_TRUE(testing::FileIsPresent(dir.File(name))) << name << "\n"
                                                          << session.Report();
    }
    EXPECT_EQ(Occurrences(session.screen(), kReportPrompt), 2)
        << session.Report();
    EXPECT_TRUE(
        SameTerminalSettings(session.SettingsNow(), session.SettingsBefore()));
  }
}

TEST(KeyAndEnterE2eTest, AnEnterAloneLaterAnswersAsBefore) {
  for (const char* term : {"xterm", "dumb"}) {
    SCOPED_TRACE(term);
    TempDir dir;
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(StartAtRangePass(session, dir, term, "RANGE.TXT"));
    // Well after the key before it: no at a key question, ...
    ASSERT_TRUE(session.WaitFor(kLowerQuestion));
    ::usleep(700000);
    session.SendBytes("\r");
    ASSERT_TRUE(session.WaitFor(kUpperQuestion));
    session.SendKey("y");
    ASSERT_TRUE(session.WaitFor(kAnotherQuestion));
    session.SendKey("y");
    // ... the screen for the report at the report question.
    ASSERT_TRUE(session.WaitFor(std::string(kReportPrompt) + "\r"));
    ::usleep(700000);
    session.SendBytes("\r");
    ASSERT_TRUE(session.WaitFor("Seq #1  alpha = 19 bases\r"));
    ASSERT_TRUE(session.WaitFor(kWholeLengthPrompt));
    session.SendKey("y");
    ASSERT_TRUE(session.WaitFor(kLowerQuestion));
    session.SendKey("n");
    ASSERT_TRUE(session.WaitFor(kUpperQuestion));
    session.SendKey("n");
    ASSERT_TRUE(session.WaitFor(kClosingLine));
    ProcessEnd end;
    ASSERT_TRUE(session.WaitForExit(&end));
    EXPECT_TRUE(end.exited && end.code == 0) << session.Report();
    EXPECT_FALSE(testing::FileIsPresent(dir.File("RANGE.mat")));
    EXPECT_TRUE(testing::FileIsPresent(dir.File("RANGE.ut")));
    EXPECT_NE(session.screen().find("Whole sequence analyzed"),
              std::string::npos)
        << session.Report();
  }
}

TEST_F(TerminalE2eTest, BetweenKeyAnswersTheTerminalIsInLineMode) {
  // A line editor reads its lines in a mode of its own.
  testing::ScopedTerm term("dumb");
  ASSERT_NO_FATAL_FAILURE(StartAtWholeLengthPrompt());
  ASSERT_TRUE(InKeyMode(session_));
  session_.SendKey("n");
  ASSERT_TRUE(session_.WaitFor("BEGIN at what nucleotide?"));
  EXPECT_NE(session_.SettingsNow().c_lflag & ICANON, 0u);
}

TEST_F(TerminalE2eTest, TheStopKeyRestoresTheTerminalUntilTheJobGoesOn) {
  struct Case {
    const char* what;
    bool key_prompt;
    const char* term;  // "dumb": lines read without an editor
  };
  for (const Case c : {Case{"at a line prompt", false, "dumb"},
                       Case{"at an edited line prompt", false, "xterm"},
                       Case{"at a key prompt", true, "xterm"}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteTestSaveFile(dir_.File("TEST.SAV")));
    PtySession session;
    {
      testing::ScopedTerm term(c.term);
      ASSERT_TRUE(session.StartAsJob({PELTRIX_BINARY}, dir_.path()));
    }
    // The whole prompt line: a stop while it is being written leaves
    // nothing to write again.
    ASSERT_TRUE(session.WaitFor(std::string(kGapPrompt) + "\r"));
    std::string prompt = kGapPrompt;
    if (c.key_prompt) {
      session.SendLine("-");
      ASSERT_TRUE(session.WaitFor(">"));
      session.SendLine("TEST.SAV");
      ASSERT_TRUE(session.WaitFor(kReportPrompt));
      session.SendLine("STOP.TXT");
      ASSERT_TRUE(session.WaitFor(kWholeLengthPrompt));
      ASSERT_TRUE(InKeyMode(session));
      prompt = kWholeLengthPrompt;
    }
    const char stop_key = static_cast<char>(session.SettingsNow().c_cc[VSUSP]);
    session.SendBytes(std::string(1, stop_key));
    ASSERT_TRUE(session.WaitUntilStopped()) << session.Report();
    EXPECT_TRUE(
        SameTerminalSettings(session.SettingsNow(), session.SettingsBefore()))
        << "while stopped";
    session.Signal(SIGCONT);
    // The prompt comes once more, and the answer is taken as before.
    ASSERT_TRUE(session.WaitFor(prompt + "\r"));
    if (c.key_prompt) {
      ASSERT_TRUE(InKeyMode(session));
      session.SendKey("y");
      ASSERT_TRUE(session.WaitFor(kLowerQuestion));
    } else {
      session.SendLine("-");
      ASSERT_TRUE(session.WaitFor(kSavePrompt));
    }
    session.SendCtrlC();
    ProcessEnd end;
    ASSERT_TRUE(session.WaitForExit(&end));
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 255) << session.Report();
    EXPECT_TRUE(
        SameTerminalSettings(session.SettingsNow(), session.SettingsBefore()));
  }
}

TEST_F(TerminalE2eTest, RedirectedAnswersAreReadThoughATerminalIsThere) {
  ASSERT_TRUE(WriteTestSaveFile(dir_.File("TEST.SAV")));
  ASSERT_TRUE(
      WriteFileBytes(dir_.File("answers"), "-\nTEST.SAV\nOUT.TXT\nyyy"));
  PtySession session;
  ASSERT_TRUE(
      session.StartAsJob({PELTRIX_BINARY}, dir_.path(), dir_.File("answers")));
  ProcessEnd end;
  ASSERT_TRUE(session.WaitForExit(&end));
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0) << session.Report();
  // The dialogue is on standard output, none of it on the terminal.
  const std::string screen = session.StandardOutput();
  EXPECT_EQ(screen.rfind("Peltrix\r\nWhat is the gap character?\r\n", 0), 0u)
      << EscapeBytes(screen);
  EXPECT_NE(screen.find(std::string(kClosingLine) + "\r\n"), std::string::npos)
      << EscapeBytes(screen);
  EXPECT_EQ(session.screen(), "");
  for (const char* name : {"OUT.TXT", "OUT.mat", "OUT.ut"}) {
    EXPECT_TRUE(testing::FileIsPresent(dir_.File(name))) << name;
  }
}

TEST(CommandLineE2eTest, HelpAndVersionAnswerAndOtherArgumentsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;  // a regular expression for all of standard output
    const char* err;  // and for all of standard error
  };
  const Case cases[] = {
      {{"--help"},
       0,
       "Usage: peltrix [^\n]*\n[^]*standard input[^]*man peltrix[^]*README[^]*",
       ""},
      {{"--version"}, 0, "peltrix [0-9]+\\.[0-9]+\\.[0-9]+\n", ""},
      {{"file.sav"}, 2, "", "peltrix: [^\n]*'file\\.sav'[^\n]*--help[^\n]*\n"},
      {{"-h"}, 2, "", "peltrix: [^\n]*'-h'[^\n]*--help[^\n]*\n"},
      {{"--help", "extra"}, 2, "", "peltrix: [^\n]*'extra'[^\n]*\n"},
  };
  TempDir dir;
  // Input that would drive a whole dialogue, were one started.
  ASSERT_TRUE(WriteFileBytes(dir.File("answers"), "-\n\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {PELTRIX_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const int status =
        RunProgram(args, dir.File("answers"), dir.File("out"), dir.File("err"));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.code);
    const std::string out = ReadFileBytes(dir.File("out"));
    const std::string err = ReadFileBytes(dir.File("err"));
    EXPECT_TRUE(std::regex_match(out, std::regex(c.out))) << EscapeBytes(out);
    EXPECT_TRUE(std::regex_match(err, std::regex(c.err))) << EscapeBytes(err);
  }
}

TEST(DetachedE2eTest, ALostScreenIsARunTimeError) {
  struct Case {
    const char* what;
    const char* output;  // "": a pipe without a reader
    int code;
  };
  const Case cases[] = {
      {"a full device", "/dev/full", 101},
      {"a pipe without a reader", "", 32},  // EPIPE, not a silent SIGPIPE
  };
  TempDir dir;
  ASSERT_TRUE(WriteTestSaveFile(dir.File("TEST.SAV")));
  // The report goes to the screen.
  ASSERT_TRUE(WriteFileBytes(dir.File("answers"),
                             "-\n" + dir.File("TEST.SAV") + "\n\nyyy"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = RunProgram({PELTRIX_BINARY}, dir.File("answers"),
                                  c.output, dir.File("err"));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.code);
  }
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
