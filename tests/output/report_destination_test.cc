/*
 * Drives ChooseReportAndRange through a scripted terminal and checks FileExists on its own.
 * Answers are queued first, then a single call runs the whole dialogue: the report name, a
 * question if that file exists, the listing of the sequences, the whole-length question and,
 * unless the answer is yes, the BEGIN and END numbers. The outcome is read from the program's
 * report name, open report and range, and from the screen. A listing that goes to a file does not
 * show on the screen, so the expected screen differs between the two destinations. Tests that call
 * the dialogue repeatedly close the report between calls.
 */
#include "output/report_destination.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/program.h"
#include "support/file_size_limit.h"
#include "support/program_fixture.h"
#include "support/screen_texts.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "text/console.h"
#include "text/io_error.h"
#include "text/program_stop.h"

namespace peltrix::output {
namespace {

namespace fs = std::filesystem;

// Lines end in a bare \n here because these texts are compared with ScreenLines. The raw screen
// and the report files carry \r\n.
constexpr const char* kPrompt = "Output  to?   <RET> for screen\n";
constexpr const char* kWholeQuestion =
    "Analyze whole length of sequences?  [y/n]\n";

using DialogueTest = testing::ProgramInTempDirTest;
using DestinationTest = DialogueTest;

TEST_F(DestinationTest, EmptyAnswerWritesTheReportOnTheTerminal) {
  AddSequence("Homo_sapiens", 499);
  AddSequence("Pan", 12);
  // The empty line answers the name prompt. The whole-length question takes a single key, with no
  // Enter after it.
  terminal_.Line("").Key('y');
  ChooseReportAndRange(program_);

  EXPECT_TRUE(program_.ReportFile.is_open());
  EXPECT_TRUE(program_.ReportFile.is_device());
  EXPECT_EQ(program_.ReportFileName, "");
  EXPECT_TRUE(program_.range.WholeLength);
  EXPECT_EQ(program_.range.BeginPosition, 1);
  EXPECT_EQ(terminal_.screen(),
            "Output  to?   <RET> for screen\r\n"
            "Seq #1  Homo_sapiens = 499 bases\r\n"
            "Seq #2  Pan = 12 bases\r\n"
            "Analyze whole length of sequences?  [y/n]\r\n"
            "Whole sequence analyzed\r\n");
  EXPECT_TRUE(terminal_.ScriptUsedUp());
  EXPECT_EQ(terminal_.UnpreparedKeyReads(), 0);
}

TEST_F(DestinationTest, NewFileReceivesTheListingUnderItsFullName) {
  AddSequence("only", 8);
  terminal_.Line("report.txt").Key('Y');
  ChooseReportAndRange(program_);

  EXPECT_EQ(program_.ReportFileName, InDirectory("report.txt"));
  EXPECT_FALSE(program_.ReportFile.is_device());
  // Only the dialogue itself is on the screen. The listing and the closing "Whole sequence
  // analyzed" both go to the report, as the check below shows.
  EXPECT_EQ(terminal_.ScreenLines(), std::string(kPrompt) + kWholeQuestion);
  EXPECT_EQ(CloseReport(),
            "Seq #1  only = 8 bases\r\n"
            "Whole sequence analyzed\r\n");
}

// Two yes keys are needed here, the first to overwrite and the second for the whole length. "gone"
// does not exist, which does no harm because the detour is resolved in the text before the file is
// looked up.
TEST_F(DestinationTest, ExistingFileIsReplacedAfterYes) {
  AddSequence("only", 8);
  testing::WriteFileBytes(InDirectory("old.txt"),
                          "previous contents, long ones\n");
  // The typed name is relative and takes a detour; the question shows it
  // expanded.
  terminal_.Line("gone/../old.txt").Key('y').Key('y');
  ChooseReportAndRange(program_);

  EXPECT_EQ(program_.ReportFileName, InDirectory("old.txt"));
  EXPECT_EQ(terminal_.ScreenLines(),
            std::string(kPrompt) + "File " + InDirectory("old.txt") +
                " exists!\nOverwrite it?\n" + kWholeQuestion);
  EXPECT_EQ(CloseReport(),
            "Seq #1  only = 8 bases\r\n"
            "Whole sequence analyzed\r\n");
}

TEST_F(DestinationTest, AnyOtherKeyKeepsTheFileAndAsksAgain) {
  AddSequence("only", 8);
  const std::string old_name = InDirectory("old.txt");
  for (const unsigned char key : {'n', 'N', '\r', '\n', ' ', 'x'}) {
    SCOPED_TRACE(static_cast<int>(key));
    testing::WriteFileBytes(old_name, "keep me");
    terminal_.ClearScreen();
    // The key refuses the overwrite, the empty line answers the repeated name prompt with the
    // terminal, and 'y' takes the whole length. Enter counts as a refusal too, so a file is not
    // lost by just pressing on.
    terminal_.Line("old.txt").Key(key).Line("").Key('y');
    ChooseReportAndRange(program_);

    EXPECT_EQ(terminal_.ScreenLines(),
              std::string(kPrompt) + "File " + old_name +
                  " exists!\nOverwrite it?\n" + kPrompt +
                  "Seq #1  only = 8 bases\n" + kWholeQuestion +
                  "Whole sequence analyzed\n");
    EXPECT_TRUE(program_.ReportFile.is_device());
    EXPECT_EQ(program_.ReportFileName, "");
    EXPECT_EQ(testing::ReadFileBytes(old_name), "keep me");
    // The report is still open on the terminal after the call and has to be closed before the next
    // key is tried.
    program_.ReportFile.Close();
  }
  EXPECT_TRUE(terminal_.ScriptUsedUp());
  EXPECT_EQ(terminal_.UnpreparedKeyReads(), 0);
}

TEST_F(DestinationTest, NameThatCannotBeCreatedAsksAgainWithoutAMessage) {
  AddSequence("only", 8);
  ASSERT_TRUE(fs::create_directory(InDirectory("sub")));
  // A name with a zero byte in it would name "cut" to the system.
  testing::WriteFileBytes(InDirectory("cut"), "keep me");
  // The explicit length of 8 keeps the zero byte and the "tail" behind it; without it the string
  // would be just "cut".
  const std::string with_zero("cut\0tail", 8);
  // None of these names leads to the overwrite question, because a missing entry and a directory
  // both count as not existing. Creating the file then fails, or the name is turned down, and the
  // prompt returns. "sub/" and "sub/." must keep naming a directory and not turn into a file
  // called "sub".
  for (const std::string& name :
       {std::string("missing/report.txt"), std::string("sub"),
        std::string("sub/"), std::string("sub/."), with_zero}) {
    SCOPED_TRACE(name);
    terminal_.ClearScreen();
    terminal_.Line(name).Line("").Key('y');
    ChooseReportAndRange(program_);

    EXPECT_EQ(terminal_.ScreenLines(),
              std::string(kPrompt) + kPrompt + "Seq #1  only = 8 bases\n" +
                  kWholeQuestion + "Whole sequence analyzed\n");
    EXPECT_TRUE(program_.ReportFile.is_device());
    // The failed attempt must not leave its error code behind, or a later check would blame an
    // operation that went well.
    EXPECT_EQ(text::PendingIoError(), 0);
    program_.ReportFile.Close();
  }
  EXPECT_FALSE(fs::exists(InDirectory("missing")));
  EXPECT_TRUE(fs::is_directory(InDirectory("sub")));
  EXPECT_EQ(testing::ReadFileBytes(InDirectory("cut")), "keep me");
}

TEST_F(DestinationTest, AnAnswerOfUpTo255CharactersNamesTheReportWhole) {
  AddSequence("only", 8);
  // A directory deep enough that the full names are longer still.
  const std::string deep(70, 'd');
  ASSERT_TRUE(fs::create_directory(InDirectory(deep)));
  // Typed names are relative, so they now resolve inside the deep directory, and the full name
  // grows well past the typed one.
  ASSERT_EQ(::chdir(deep.c_str()), 0);
  struct Case {
    std::string typed;
    std::string name;  // in `deep`
  };
  // 251 characters and ".txt" make 255, which is also the longest single file name that common
  // Linux file systems accept. The third line has 259 characters; the last four, "rest", are
  // dropped and the extension survives.
  const Case cases[] = {
      {std::string(96, 'r') + ".txt", std::string(96, 'r') + ".txt"},
      {std::string(251, 'l') + ".txt", std::string(251, 'l') + ".txt"},
      // The rest of a longer line is dropped.
      {std::string(251, 'm') + ".txt" + "rest", std::string(251, 'm') + ".txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.size());
    terminal_.Line(c.typed).Key('y');
    ChooseReportAndRange(program_);

    const std::string expected = InDirectory(deep) + "/" + c.name;
    EXPECT_EQ(program_.ReportFileName, expected);
    EXPECT_EQ(CloseReport(),
              "Seq #1  only = 8 bases\r\n"
              "Whole sequence analyzed\r\n");
    EXPECT_TRUE(fs::is_regular_file(expected));
  }
  EXPECT_TRUE(terminal_.ScriptUsedUp());
}

TEST_F(DestinationTest, SameNameInALaterPassMeetsTheQuestion) {
  AddSequence("only", 8);
  terminal_.Line("again.txt").Key('y');
  ChooseReportAndRange(program_);
  // The first report is closed here, so the second pass meets a finished file on disk and asks
  // before replacing it. That is why the second script has one more 'y' than the first.
  CloseReport();
  terminal_.ClearScreen();
  terminal_.Line("again.txt").Key('y').Key('y');
  ChooseReportAndRange(program_);
  EXPECT_EQ(terminal_.ScreenLines(),
            std::string(kPrompt) + "File " + InDirectory("again.txt") +
                " exists!\nOverwrite it?\n" + kWholeQuestion);
  EXPECT_EQ(CloseReport(),
            "Seq #1  only = 8 bases\r\n"
            "Whole sequence analyzed\r\n");
}

TEST_F(DestinationTest, FailingListingLineStopsWithTheRunTimeError) {
  // More than one buffer of listing, so the full device refuses a line.
  for (int n = 1; n <= 6; ++n) {
    AddSequence(std::string(40, static_cast<char>('a' + n)), 100);
  }
  terminal_.Line(InDirectory("limited.txt"));
  // The size limit is set inside the child process and so does not touch the tests that follow. No
  // key is queued for the whole-length question because the listing fails before it. EFBIG is 27,
  // which gives both the exit code and error 027.
  EXPECT_EXIT(
      {
        const testing::FileSizeLimit limit(testing::FileSizeLimit::kSmall);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ChooseReportAndRange(program_);
      },
      ::testing::ExitedWithCode(EFBIG),
      "Runtime error 027 at [0-9A-F]{4}:[0-9A-F]{4}\\.");
}

TEST(FileExists, IsTrueForEveryEntryButADirectory) {
  const testing::TempDir temp;
  const std::string& directory = temp.path();
  const std::string file = directory + "/file";
  const std::string write_only = directory + "/write_only";
  testing::WriteFileBytes(file, "x");
  testing::WriteFileBytes(write_only, "x");
  // Mode 0200 gives the owner write permission only. The file must still count as existing, so the
  // answer cannot depend on opening it for reading.
  ASSERT_EQ(::chmod(write_only.c_str(), 0200), 0);
  std::error_code error;
  fs::create_symlink(file, directory + "/to_file", error);
  ASSERT_FALSE(error);
  fs::create_directory_symlink(directory, directory + "/to_dir", error);
  ASSERT_FALSE(error);

  struct Case {
    std::string name;
    bool exists;
  };
  // Links are judged by their target, so the one to the file counts and the one to the directory
  // does not. The last name has a zero byte after the path of a real file; cut off at that byte it
  // would wrongly be found.
  const Case cases[] = {
      {file, true},
      {write_only, true},
      {directory + "/to_file", true},
      {"/dev/null", true},
      {directory, false},
      {directory + "/", false},
      {directory + "/to_dir", false},
      {directory + "/absent", false},
      {directory + "/absent/deeper", false},
      {file + std::string("\0x", 2), false},
  };
  // Starts from a clear error state, so a code found after a call can only come from that call.
  // Asking about an absent name is an ordinary question and must not leave an error.
  text::SetIoError(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileExists(c.name), c.exists);
    EXPECT_EQ(text::PendingIoError(), 0);
  }
}

// The screen of the range prompts when each was written so many times.
std::string Prompts(int begin_prompts, int end_prompts) {
  std::string prompts;
  for (int i = 0; i < begin_prompts; ++i) {
    prompts += "BEGIN at what nucleotide?\n";
  }
  for (int i = 0; i < end_prompts; ++i) prompts += "END at what nucleotide?\n";
  return prompts;
}

// The range dialogue, with the report on the terminal.
class RangeTest : public DialogueTest {
 protected:
  void SetUp() override {
    DialogueTest::SetUp();
    AddSequence("first", 300);
    AddSequence("second", 250);
  }
};

TEST_F(RangeTest, YesTakesTheWholeLength) {
  // Starts with a range left over from an earlier pass, to show that a yes sets the flag again and
  // moves the beginning back to 1.
  program_.range = {false, 7, 9};
  terminal_.Line("").Key('y');
  ChooseReportAndRange(program_);
  EXPECT_TRUE(program_.range.WholeLength);
  EXPECT_EQ(program_.range.BeginPosition, 1);
  EXPECT_EQ(testing::Occurrences(terminal_.screen(), "BEGIN"), 0);
  EXPECT_EQ(
      testing::Occurrences(terminal_.screen(), "Whole sequence analyzed\r\n"),
      1);
}

TEST_F(RangeTest, NumberAnswersAreTakenAsTyped) {
  struct Case {
    const char* what;
    unsigned char key;
    std::vector<std::string> lines;
    int begin_prompts;
    int end_prompts;
    int begin;
    int end;
  };
  // A prompt count is one more than the number of rejected words. A rejected word leaves the rest
  // of its line to be read, while an accepted number discards it: in "x 12 13" the x costs a
  // second prompt, 12 becomes BEGIN, 13 is dropped and END comes from the next line. Numbers must
  // fit 16 bits, so 32768, -32769 and 40000 are turned down before 2 is taken, giving four
  // prompts. Order and sequence length are not checked, so 50 to 10 and 1 to 30000 stand as typed.
  const Case cases[] = {
      {"plain", 'n', {"10", "20"}, 1, 1, 10, 20},
      {"Enter at the question", '\r', {"10", "20"}, 1, 1, 10, 20},
      {"second number of a line is dropped", 'n', {"5 9", "20"}, 1, 1, 5, 20},
      {"blanks around", 'n', {"  42  ", "\t43"}, 1, 1, 42, 43},
      {"empty lines passed over", 'n', {"", "  ", "4", "", "8"}, 1, 1, 4, 8},
      {"two rejected words", 'n', {"abc def", "7", "8"}, 3, 1, 7, 8},
      {"rejected word, then a number on the same line",
       'n',
       {"x 12 13", "30"},
       2,
       1,
       12,
       30},
      {"rejected at END", 'n', {"3", "1.5", "9"}, 1, 2, 3, 9},
      {"END below BEGIN", 'n', {"50", "10"}, 1, 1, 50, 10},
      {"END beyond the lengths", 'n', {"1", "30000"}, 1, 1, 1, 30000},
      {"BEGIN below 1", 'n', {"-5", "0"}, 1, 1, -5, 0},
      {"hexadecimal", 'n', {"$10", "$ff"}, 1, 1, 16, 255},
      {"16-bit limits", 'n', {"-32768", "32767"}, 1, 1, -32768, 32767},
      {"outside 16 bits",
       'n',
       {"32768", "-32769", "40000", "2", "99999", "3"},
       4,
       2,
       2,
       3},
      {"outside 32 bits", 'n', {"2147483648", "1", "2"}, 2, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    terminal_.ClearScreen();
    // The empty line puts the report on the terminal, and the key is one that does not mean yes,
    // which leads to the number prompts.
    terminal_.Line("").Key(c.key);
    for (const std::string& line : c.lines) terminal_.Line(line);
    ChooseReportAndRange(program_);

    const std::string screen = terminal_.ScreenLines();
    EXPECT_FALSE(program_.range.WholeLength);
    EXPECT_EQ(program_.range.BeginPosition, c.begin);
    EXPECT_EQ(program_.range.EndPosition, c.end);
    EXPECT_EQ(testing::Occurrences(screen, "BEGIN at what nucleotide?\n"),
              c.begin_prompts);
    EXPECT_EQ(testing::Occurrences(screen, "END at what nucleotide?\n"),
              c.end_prompts);
    // Every prompt again comes straight after the last; nothing else shows.
    EXPECT_EQ(screen.substr(screen.find("BEGIN")),
              Prompts(c.begin_prompts, c.end_prompts));
    EXPECT_EQ(text::PendingIoError(), 0);
    EXPECT_TRUE(terminal_.ScriptUsedUp());
    EXPECT_EQ(terminal_.UnpreparedKeyReads(), 0);
    program_.ReportFile.Close();
  }
}

TEST_F(RangeTest, ReportOfARangePassHoldsOnlyTheListing) {
  // Answering 'n' leaves out the "Whole sequence analyzed" line, and the chosen limits 3 and 9 are
  // not written to the report either.
  terminal_.Line("range.txt").Key('n').Line("3").Line("9");
  ChooseReportAndRange(program_);
  EXPECT_EQ(CloseReport(),
            "Seq #1  first = 300 bases\r\n"
            "Seq #2  second = 250 bases\r\n");
}

}  // namespace
}  // namespace peltrix::output
