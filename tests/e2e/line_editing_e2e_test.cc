// Line answers typed on a terminal that can edit them: the edited line is
// the answer, file names complete at the two file prompts only, the screen
// carries nothing but what plain typing shows besides the editing itself,
// and the break key and the end of input end the run as without editing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/pty_session.h"
#include "support/save_file_builder.h"
#include "support/screen_texts.h"
#include "support/temp_dir.h"

namespace peltrix {
namespace {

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
using testing::SameTerminalSettings;
using testing::SaveFileBuilder;
using testing::ScopedTerm;
using testing::TempDir;

constexpr char kFileNotFound[] = "FILE NOT FOUND";

bool WriteSaveFile(const TempDir& dir) {
  return SaveFileBuilder()
      .Add("alpha", "ACGTACGTACGTACGTACGT")
      .Add("beta", "ACGTACGTACGTACGAACGT")
      .WriteTo(dir.File("TEST.SAV"));
}

// Starts the program in `dir` under `term` and answers the gap prompt.
void StartAtSaveFilePrompt(PtySession& session, const TempDir& dir,
                           const char* term) {
  ScopedTerm scoped(term);
  ASSERT_TRUE(session.Start({PELTRIX_BINARY}, dir.path()));
  ASSERT_TRUE(session.WaitFor(std::string(kGapPrompt) + "\r"));
  session.SendLine("-");
  ASSERT_TRUE(session.WaitFor(kSavePrompt));
  ASSERT_TRUE(session.WaitFor(">\x1b[K"));
}

// A whole run typed without editing, in a directory of its own; gives the
// screen.
std::string PlainRun(const char* term) {
  TempDir dir;
  EXPECT_TRUE(WriteSaveFile(dir));
  PtySession session;
  StartAtSaveFilePrompt(session, dir, term);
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
  const std::string plain = PlainRun("dumb");
  ASSERT_NE(plain.find(kClosingLine), std::string::npos) << EscapeBytes(plain);
  EXPECT_EQ(EscapeBytes(PlainRun("xterm")), EscapeBytes(plain));
  EXPECT_EQ(EscapeBytes(PlainRun(nullptr)), EscapeBytes(plain));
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

}  // namespace
}  // namespace peltrix
