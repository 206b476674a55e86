// Line answers typed on a terminal that can edit them: the edited line is
// the answer, file names complete at the two file prompts only, the screen
// carries nothing but what plain typing shows besides the editing itself,
// and the break key and the end of input end the run as without editing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/pty_session.h"
#include "support/save_file_builder.h"
#include "support/screen_texts.h"
#include "support/temp_dir.h"

namespace peltrix {
namespace {

using testing::DetachedRun;
using testing::EscapeBytes;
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
using testing::ScopedTerm;
using testing::ScopedWorkingDirectory;
using testing::TempDir;

constexpr char kFileNotFound[] = "FILE NOT FOUND";

// LC_ALL for the programs started while it lives.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old;
    ::setenv("LC_ALL", name, 1);
  }
  ~ScopedLocale() {
    if (old_) {
      ::setenv("LC_ALL", old_->c_str(), 1);
    } else {
      ::unsetenv("LC_ALL");
    }
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  std::optional<std::string> old_;
};

bool WriteSaveFile(const TempDir& dir) {
  return SaveFileBuilder()
      .Add("alpha", "ACGTACGTACGTACGTACGT")
      .Add("beta", "ACGTACGTACGTACGAACGT")
      .WriteTo(dir.File("TEST.SAV"));
}

// Starts the program in `dir` under `term` and answers the gap prompt with
// `gap`.
void StartAtSaveFilePrompt(PtySession& session, const TempDir& dir,
                           const char* term, const char* gap = "-") {
  ScopedTerm scoped(term);
  ASSERT_TRUE(session.Start({PELTRIX_BINARY}, dir.path()));
  ASSERT_TRUE(session.WaitFor(std::string(kGapPrompt) + "\r"));
  session.SendLine(gap);
  ASSERT_TRUE(session.WaitFor(kSavePrompt));
  ASSERT_TRUE(session.WaitFor(">\x1b[K"));
}

// A whole run typed without editing in `dir`, which holds TEST.SAV, with
// `gap` for the gap character and the report in OUT.TXT; gives the screen.
std::string PlainRun(const TempDir& dir, const char* term,
                     const char* gap = "-") {
  PtySession session;
  StartAtSaveFilePrompt(session, dir, term, gap);
  session.SendLine("TEST.SAV");
  // The whole prompt line before typing: the terminal's own echo would
  // otherwise land before its line end.
  EXPECT_TRUE(session.WaitFor(std::string(kReportPrompt) + "\r"));
  session.SendLine("OUT.TXT");
  EXPECT_TRUE(session.WaitFor(kWholeLengthPrompt));
  session.SendKey("y");
  EXPECT_TRUE(session.WaitFor(kLowerQuestion));
  session.SendKey("n");
  EXPECT_TRUE(session.WaitFor(kUpperQuestion));
  session.SendKey("n");
  ProcessEnd end;
  EXPECT_TRUE(session.WaitForExit(&end));
  EXPECT_TRUE(end.exited && end.code == 0) << session.Report();
  EXPECT_TRUE(
      SameTerminalSettings(session.SettingsNow(), session.SettingsBefore()));
  return session.screen();
}

class LineEditingE2eTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WriteSaveFile(dir_)); }

  void StartAtSaveFilePrompt(PtySession& session, const char* term) {
    peltrix::StartAtSaveFilePrompt(session, dir_, term);
  }

  TempDir dir_;
};

TEST(LineEditingScreenE2eTest,
     PlainTypingShowsTheSameBytesWithOrWithoutEditing) {
  // Each run in a directory of its own.
  const auto run = [](const char* term) {
    const TempDir dir;
    EXPECT_TRUE(WriteSaveFile(dir));
    return PlainRun(dir, term);
  };
  const std::string plain = run("dumb");
  ASSERT_NE(plain.find(kClosingLine), std::string::npos) << EscapeBytes(plain);
  EXPECT_EQ(EscapeBytes(run("xterm")), EscapeBytes(plain));
  EXPECT_EQ(EscapeBytes(run(nullptr)), EscapeBytes(plain));
}

TEST_F(LineEditingE2eTest, TheEditedLineIsTheAnswer) {
  struct Case {
    const char* what;
    const char* typed;  // at the save-file prompt, then Enter
  };
  const Case cases[] = {
      {"cursor left, delete behind, insert",
       "TEXT.SAV\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x7fS"},
      {"Ctrl-A and insert", "EST.SAV\x01T"},
      {"Home, Delete, insert, End", "XEST.SA\x1b[H\x1b[3~T\x1b[FV"},
      {"Ctrl-E after cursor left", "TEST.SA\x1b[D\x1b[D\x05V"},
      {"Ctrl-K kills to the end", "TEST.SAVjunk\x1b[D\x1b[D\x1b[D\x1b[D\x0b"},
      {"Ctrl-U kills the line", "junk\x15TEST.SAV"},
      {"Tab completes the file name", "TE\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(StartAtSaveFilePrompt(session, "xterm"));
    session.SendLine(c.typed);
    // The file was found: the next prompt, and no complaint.
    ASSERT_TRUE(session.WaitFor(kReportPrompt));
    EXPECT_EQ(session.screen().find(kFileNotFound), std::string::npos)
        << session.Report();
  }
}

TEST_F(LineEditingE2eTest, UpBringsBackAnEarlierAnswerOfTheRun) {
  PtySession session;
  ASSERT_NO_FATAL_FAILURE(StartAtSaveFilePrompt(session, "xterm"));
  session.SendLine("TEST.SAV");
  ASSERT_TRUE(session.WaitFor(kReportPrompt));
  // Up twice is the gap answer, Down once more the save file's name.
  session.SendLine("\x1b[A\x1b[A\x1b[B");
  ASSERT_TRUE(session.WaitFor("TEST.SAV exists!"));
  ASSERT_TRUE(session.WaitFor("Overwrite it?"));
  session.SendKey("n");
  ASSERT_TRUE(session.WaitFor(kReportPrompt));
}

TEST_F(LineEditingE2eTest, TabCompletesNoNameAtTheGapPrompt) {
  PtySession session;
  ScopedTerm term("xterm");
  ASSERT_TRUE(session.Start({PELTRIX_BINARY}, dir_.path()));
  ASSERT_TRUE(session.WaitFor(std::string(kGapPrompt) + "\r"));
  session.SendLine("TE\t");
  ASSERT_TRUE(session.WaitFor(kSavePrompt));
  const std::string screen = session.screen();
  EXPECT_EQ(screen.find("ST.SAV"), std::string::npos) << session.Report();
}

TEST_F(LineEditingE2eTest, TabCompletesNamesOfAnyBytesUpToAControlByte) {
  // Names made elsewhere: a Latin-1 byte, and a line feed in a folder's.
  ASSERT_TRUE(SaveFileBuilder()
                  .Add("alpha", "ACGTACGTAC")
                  .Add("beta", "ACGTACGAAC")
                  .WriteTo(dir_.File("caf\xe9.sav")));
  ASSERT_EQ(::mkdir(dir_.File("data\nset").c_str(), 0755), 0);
  ASSERT_TRUE(SaveFileBuilder()
                  .Add("alpha", "ACGTACGTAC")
                  .WriteTo(dir_.File("data\nset/TEST.SAV")));
  struct Case {
    const char* what;
    const char* typed;  // at the save-file prompt, then Enter
    bool loads;         // else the file is not found, once
  };
  const Case cases[] = {
      {"the byte is completed as it stands in the name", "caf\t", true},
      {"the completion stops in front of the line feed", "dat\t", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession session;
    {
      const ScopedLocale utf8("C.UTF-8");
      ASSERT_NO_FATAL_FAILURE(StartAtSaveFilePrompt(session, "xterm"));
    }
    session.SendLine(c.typed);
    if (c.loads) {
      ASSERT_TRUE(session.WaitFor(kReportPrompt));
      EXPECT_EQ(session.screen().find(kFileNotFound), std::string::npos)
          << session.Report();
      session.SendCtrlC();
    } else {
      ASSERT_TRUE(session.WaitFor(kFileNotFound));
      ASSERT_TRUE(session.WaitFor(">\x1b[K"));
      session.SendLine("");
    }
    ProcessEnd end;
    ASSERT_TRUE(session.WaitForExit(&end));
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, c.loads ? 255 : 0) << session.Report();
    EXPECT_EQ(Occurrences(session.screen(), kFileNotFound), c.loads ? 0 : 1)
        << session.Report();
  }
}

TEST_F(LineEditingE2eTest, TheBreakKeyAndTheEndOfInputEndTheRunAsBefore) {
  struct Case {
    const char* what;
    const char* typed;  // before the break key or the end of input
    bool break_key;
  };
  const Case cases[] = {
      {"break on an empty line", "", true},
      {"break after typing", "TES", true},
      {"end of input on an empty line", "", false},
      {"end of input after a line was emptied", "TES\x15", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(StartAtSaveFilePrompt(session, "xterm"));
    session.SendBytes(c.typed);
    if (c.break_key) {
      session.SendCtrlC();
    } else {
      session.SendEof();
    }
    ProcessEnd end;
    ASSERT_TRUE(session.WaitForExit(&end));
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 255) << session.Report();
    EXPECT_EQ(Occurrences(session.UnseenScreen(), "^C"), c.break_key ? 1 : 0)
        << session.Report();
    EXPECT_EQ(session.UnseenScreen().find("^D"), std::string::npos)
        << session.Report();
    EXPECT_TRUE(
        SameTerminalSettings(session.SettingsNow(), session.SettingsBefore()));
  }
}

// Sequences with gaps written as the byte 0xB0, which begins no character
// of UTF-8.
bool WriteSaveFileWithByteGaps(const TempDir& dir) {
  return SaveFileBuilder()
      .Add("alpha", "ACGT\xb0\xb0\xb0TACGTACGTACGTA")
      .Add("beta", "ACGTACGTAC\xb0\xb0TACGAACGTA")
      .WriteTo(dir.File("TEST.SAV"));
}

// The report of a run with `gap` answered on standard input.
std::string ReportFromStandardInput(const std::string& gap) {
  TempDir dir;
  EXPECT_TRUE(WriteSaveFileWithByteGaps(dir));
  DetachedRun run;
  {
    const ScopedWorkingDirectory in_dir(dir.path());
    run = RunWithoutTerminal({PELTRIX_BINARY}, gap + "\nTEST.SAV\nOUT.TXT\nynn",
                             false);
  }
  EXPECT_TRUE(run.end.exited && run.end.code == 0)
      << EscapeBytes(run.standard_output);
  return ReadFileBytes(dir.File("OUT.TXT"));
}

TEST(LineEditingBytesE2eTest, AByteOfNoCharacterReachesTheAnswerAsTyped) {
  const std::string expected = ReportFromStandardInput("\xb0");
  ASSERT_NE(expected, "");
  // The byte re-encoded as a character would be another gap character.
  ASSERT_NE(ReportFromStandardInput("\xc2"), expected);
  for (const char* term : {"xterm", "dumb"}) {
    SCOPED_TRACE(term);
    TempDir dir;
    ASSERT_TRUE(WriteSaveFileWithByteGaps(dir));
    {
      const ScopedLocale utf8("C.UTF-8");
      PlainRun(dir, term, "\xb0");
    }
    EXPECT_EQ(EscapeBytes(ReadFileBytes(dir.File("OUT.TXT"))),
              EscapeBytes(expected));
  }
}

}  // namespace
}  // namespace peltrix
