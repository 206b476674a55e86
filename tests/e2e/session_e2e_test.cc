// Whole sessions of the built program on a pseudo-terminal, checked against
// the report and matrix files they leave behind: a run with the report in a
// file, a range pass followed by a whole-length pass, the report on the
// screen, and the shipped example driven from a script with no terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "support/pty_session.h"
#include "support/save_file_builder.h"
#include "support/screen_texts.h"
#include "support/temp_dir.h"

namespace peltrix {
namespace {

using testing::DetachedRun;
using testing::DirectoryEntries;
using testing::EscapeBytes;
using testing::FileIsPresent;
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
using testing::ScopedWorkingDirectory;
using testing::TempDir;

// The three sequences of the fixture, 100 positions each once the last
// stored character is left out. Against alpha, beta has 10 transitions
// (A/G) and 5 transversions (A/C); gamma has 20 and 10; beta against gamma
// has 5 transitions and 15 transversions.
const std::string kAlpha = std::string(100, 'A') + "A";
const std::string kBeta =
    std::string(10, 'G') + std::string(5, 'C') + std::string(85, 'A') + "A";
const std::string kGamma =
    std::string(20, 'G') + std::string(10, 'C') + std::string(70, 'A') + "A";

const std::string kHyphens(65, '-');

// Joins `lines`, each ended by carriage return and line feed.
std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// `text` as it reaches the other side of the terminal, whose output
// processing turns every line feed into carriage return and line feed.
std::string AsOnTerminal(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

std::string Listing() {
  return CrLfLines({"Seq #1  alpha = 100 bases", "Seq #2  beta = 100 bases",
                    "Seq #3  gamma = 100 bases"});
}

// The block of one pair of the whole-length pass, with its estimates worked
// out by hand from the counts.
std::string PairBlock(const std::string& first_line, const std::string& counts,
                      const std::string& estimates, const std::string& errors) {
  return CrLfLines({first_line, "  # of gaps 0  their sizes:", counts,
                    "     A            B           K", estimates,
                    "   SE.-A         SE-B         SE-k", errors, kHyphens});
}

std::string PairBlock12() {
  return PairBlock("  1             alpha  vs    2              beta",
                   "Total = 100 Transi = 10  Transv = 5   % diff =  15.00",
                   "     0.1175       0.0527       0.1702",
                   "   0.03989    0.02422    0.04633");
}

std::string PairBlock13() {
  return PairBlock("  1             alpha  vs    3             gamma",
                   "Total = 100 Transi = 20  Transv = 10   % diff =  30.00",
                   "     0.2908       0.1116       0.4024",
                   "   0.07891    0.03750    0.08647");
}

std::string PairBlock23() {
  return PairBlock("  2              beta  vs    3             gamma",
                   "Total = 100 Transi = 5  Transv = 15   % diff =  20.00",
                   "     0.0547       0.1783       0.2330",
                   "   0.02927    0.05101    0.05477");
}

std::string MatrixBlock() {
  return CrLfLines(
      {"         1       2 ", "  2     0.170", "  3     0.402   0.233"});
}

std::string WholeLengthReport() {
  return Listing() + "Whole sequence analyzed\r\n" + PairBlock12() +
         PairBlock13() + PairBlock23() + MatrixBlock();
}

std::string LowerMatrixFile() {
  return CrLfLines(
      {"3", "alpha", "beta", "gamma", "  0.170", "  0.402  0.233"});
}

std::string UpperMatrixFile() {
  return CrLfLines({"alpha", "beta", "gamma", "", "  0.170  0.402",
                    "         0.233", std::string(14, ' ')});
}

class SessionE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SaveFileBuilder()
                    .Add("alpha", kAlpha)
                    .Add("beta", kBeta)
                    .Add("gamma", kGamma)
                    .WriteTo(dir_.File("TEST.SAV")));
  }

  // Starts the program and loads the fixture, up to the report question.
  void StartAtReportPrompt() {
    ASSERT_TRUE(session_.Start({PELTRIX_BINARY}, dir_.path()));
    ASSERT_TRUE(session_.WaitFor(kGapPrompt));
    session_.SendLine("-");
    ASSERT_TRUE(session_.WaitFor(kSavePrompt));
    ASSERT_TRUE(session_.WaitFor(">"));
    session_.SendLine("TEST.SAV");
    ASSERT_TRUE(session_.WaitFor(kReportPrompt));
  }

  // Waits for `question` and answers it with `key`.
  void AnswerKey(const char* question, const char* key) {
    ASSERT_TRUE(session_.WaitFor(question));
    session_.SendKey(key);
  }

  void ExpectNormalEnd() {
    ASSERT_TRUE(session_.WaitFor(kClosingLine));
    ProcessEnd end;
    ASSERT_TRUE(session_.WaitForExit(&end));
    EXPECT_TRUE(end.exited) << session_.Report();
    EXPECT_EQ(end.code, 0) << session_.Report();
    EXPECT_EQ(session_.StandardOutput(), "");
    EXPECT_TRUE(
        SameTerminalSettings(session_.SettingsNow(), session_.SettingsBefore()))
        << session_.Report();
  }

  void ExpectFile(const std::string& name, const std::string& expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(FileIsPresent(dir_.File(name)));
    EXPECT_EQ(EscapeBytes(ReadFileBytes(dir_.File(name))),
              EscapeBytes(expected));
  }

  TempDir dir_;
  PtySession session_;
};

TEST_F(SessionE2eTest, AWholeRunWritesTheReportAndBothMatrixFiles) {
  ASSERT_NO_FATAL_FAILURE(StartAtReportPrompt());
  session_.SendLine("OUT.TXT");
  ASSERT_NO_FATAL_FAILURE(AnswerKey(kWholeLengthPrompt, "y"));
  // One progress line a pair, in pair order, and nothing of the report.
  for (const char* line :
       {"Analyzing 1 vs 2\r", "Analyzing 1 vs 3\r", "Analyzing 2 vs 3\r"}) {
    ASSERT_TRUE(session_.WaitFor(line));
  }
  ASSERT_NO_FATAL_FAILURE(AnswerKey(kLowerQuestion, "y"));
  ASSERT_NO_FATAL_FAILURE(AnswerKey(kUpperQuestion, "y"));
  ASSERT_NO_FATAL_FAILURE(ExpectNormalEnd());
  EXPECT_EQ(session_.screen().find("Seq #"), std::string::npos)
      << session_.Report();
  EXPECT_EQ(Occurrences(session_.screen(), kAnotherQuestion), 0)
      << session_.Report();

  // The relative name is taken in the working directory, and the matrix
  // files go beside the report under its name.
  ExpectFile("OUT.TXT", WholeLengthReport());
  ExpectFile("OUT.mat", LowerMatrixFile());
  ExpectFile("OUT.ut", UpperMatrixFile());
}

TEST_F(SessionE2eTest, ARangePassThenAWholeLengthPassEndsTheRun) {
  ASSERT_NO_FATAL_FAILURE(StartAtReportPrompt());
  session_.SendLine("RANGE.TXT");
  ASSERT_NO_FATAL_FAILURE(AnswerKey(kWholeLengthPrompt, "n"));
  ASSERT_TRUE(session_.WaitFor("BEGIN at what nucleotide?"));
  session_.SendLine("1");
  ASSERT_TRUE(session_.WaitFor("END at what nucleotide?"));
  session_.SendLine("50");
  ASSERT_NO_FATAL_FAILURE(AnswerKey(kLowerQuestion, "y"));
  ASSERT_NO_FATAL_FAILURE(AnswerKey(kUpperQuestion, "y"));
  ASSERT_NO_FATAL_FAILURE(AnswerKey(kAnotherQuestion, "y"));

  // The second pass starts over with the destination; the last "y" keeps
  // the matrix questions coming.
  ASSERT_TRUE(session_.WaitFor(kReportPrompt));
  session_.SendLine("WHOLE.TXT");
  ASSERT_NO_FATAL_FAILURE(AnswerKey(kWholeLengthPrompt, "y"));
  ASSERT_NO_FATAL_FAILURE(AnswerKey(kLowerQuestion, "n"));
  ASSERT_NO_FATAL_FAILURE(AnswerKey(kUpperQuestion, "n"));
  // A whole-length pass is the last: no question after it.
  ASSERT_NO_FATAL_FAILURE(ExpectNormalEnd());
  EXPECT_EQ(Occurrences(session_.screen(), kAnotherQuestion), 1)
      << session_.Report();
  EXPECT_EQ(Occurrences(session_.screen(), kReportPrompt), 2)
      << session_.Report();

  const std::string range_report = ReadFileBytes(dir_.File("RANGE.TXT"));
  EXPECT_EQ(range_report.rfind(Listing(), 0), 0u) << EscapeBytes(range_report);
  EXPECT_EQ(range_report.find("Whole sequence analyzed"), std::string::npos);
  // Positions 1 to 50 hold every difference of the three pairs.
  for (const char* counts :
       {"\r\nTotal = 50 Transi = 10  Transv = 5   % diff =  30.00\r\n",
        "\r\nTotal = 50 Transi = 20  Transv = 10   % diff =  60.00\r\n",
        "\r\nTotal = 50 Transi = 5  Transv = 15   % diff =  40.00\r\n"}) {
    EXPECT_EQ(Occurrences(range_report, counts), 1)
        << EscapeBytes(counts) << "\n"
        << EscapeBytes(range_report);
  }
  EXPECT_EQ(Occurrences(range_report, kHyphens + "\r\n"), 3);
  // Alpha against gamma is saturated over the range: K is 200.
  EXPECT_NE(range_report.find("\r\n  3   200.000"), std::string::npos)
      << EscapeBytes(range_report);
  EXPECT_TRUE(FileIsPresent(dir_.File("RANGE.mat")));
  EXPECT_TRUE(FileIsPresent(dir_.File("RANGE.ut")));

  ExpectFile("WHOLE.TXT", WholeLengthReport());
  EXPECT_FALSE(FileIsPresent(dir_.File("WHOLE.mat")));
  EXPECT_FALSE(FileIsPresent(dir_.File("WHOLE.ut")));
}

TEST_F(SessionE2eTest, ALongReportNameIsTakenWholeWithItsExtension) {
  // Longer than a screen row, and far longer than 79 characters.
  const std::string base =
      "woodmouse_cytochrome_b_alignment_of_the_fifteen_specimens_from_the_"
      "northern_sites_run";
  ASSERT_GT(base.size() + 4, 80u);
  ASSERT_NO_FATAL_FAILURE(StartAtReportPrompt());
  session_.SendLine(base + "1.txt");
  ASSERT_NO_FATAL_FAILURE(AnswerKey(kWholeLengthPrompt, "y"));
  ASSERT_NO_FATAL_FAILURE(AnswerKey(kLowerQuestion, "y"));
  ASSERT_NO_FATAL_FAILURE(AnswerKey(kUpperQuestion, "y"));
  ASSERT_NO_FATAL_FAILURE(ExpectNormalEnd());
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::set<std::string>{"TEST.SAV", base + "1.txt", base + "1.mat",
                                   base + "1.ut"}));
  ExpectFile(base + "1.txt", WholeLengthReport());
}

TEST_F(SessionE2eTest, AReportToTheScreenComesBetweenThePrompts) {
  ASSERT_NO_FATAL_FAILURE(StartAtReportPrompt());
  const std::size_t prompt_end =
      session_.screen().find(kReportPrompt) + std::string(kReportPrompt).size();
  session_.SendLine("");
  ASSERT_TRUE(session_.WaitFor(
      AsOnTerminal(Listing() + std::string(kWholeLengthPrompt) + "\r\n")));
  // Only the end of the prompt line and the echo of Enter stand before the
  // listing.
  const std::size_t listing_start =
      session_.screen().find(AsOnTerminal(Listing()));
  EXPECT_EQ(session_.screen()
                .substr(prompt_end, listing_start - prompt_end)
                .find_first_not_of("\r\n"),
            std::string::npos)
      << session_.Report();

  session_.SendKey("y");
  // Each pair's progress line is followed by its block, and the matrix block
  // comes before the first matrix question.
  ASSERT_TRUE(session_.WaitFor(AsOnTerminal(
      "Whole sequence analyzed\r\n" + std::string("Analyzing 1 vs 2\r\n") +
      PairBlock12() + "Analyzing 1 vs 3\r\n" + PairBlock13() +
      "Analyzing 2 vs 3\r\n" + PairBlock23() + MatrixBlock() + kLowerQuestion +
      "\r\n")));
  session_.SendKey("y");
  ASSERT_NO_FATAL_FAILURE(AnswerKey(kUpperQuestion, "y"));
  ASSERT_NO_FATAL_FAILURE(ExpectNormalEnd());

  // With no report name the matrix files take a name of their own, in the
  // working directory.
  ExpectFile("Dmatrix.mat", LowerMatrixFile());
  ExpectFile("Dmatrix.ut", UpperMatrixFile());
}

TEST(ExampleE2eTest, TheShippedAnswersRunTheShippedSaveFile) {
  TempDir dir;
  std::error_code error;
  std::filesystem::copy_file(
      std::string(PELTRIX_SOURCE_DIR) + "/examples/woodmouse.sav",
      dir.File("woodmouse.sav"), error);
  ASSERT_FALSE(error) << error.message();
  const std::string answers = ReadFileBytes(std::string(PELTRIX_SOURCE_DIR) +
                                            "/examples/woodmouse.answers");
  ASSERT_FALSE(answers.empty());

  DetachedRun run;
  {
    // The answers name their files relative to the working directory.
    ScopedWorkingDirectory in_dir(dir.path());
    run = RunWithoutTerminal({PELTRIX_BINARY}, answers, false, 60000);
  }
  ASSERT_TRUE(run.end.ended) << EscapeBytes(run.standard_output);
  EXPECT_TRUE(run.end.exited);
  EXPECT_EQ(run.end.code, 0) << EscapeBytes(run.standard_output);
  EXPECT_NE(run.standard_output.find("That's all folks ...\r\n"),
            std::string::npos)
      << EscapeBytes(run.standard_output);
  EXPECT_EQ(Occurrences(run.standard_output, "Analyzing "), 105);

  const std::string report = ReadFileBytes(dir.File("woodmouse.txt"));
  EXPECT_EQ(report.rfind("Seq #1  ", 0), 0u) << EscapeBytes(report);
  EXPECT_EQ(Occurrences(report, "\r\nSeq #"), 14);
  EXPECT_EQ(Occurrences(report, "  vs  "), 105);
  EXPECT_EQ(Occurrences(report, kHyphens + "\r\n"), 105);
  EXPECT_NE(report.find("Whole sequence analyzed\r\n"), std::string::npos);

  // The lower matrix: the count, 15 names and 14 rows of distances.
  const std::string lower = ReadFileBytes(dir.File("woodmouse.mat"));
  EXPECT_EQ(lower.rfind("15\r\n", 0), 0u) << EscapeBytes(lower);
  EXPECT_EQ(Occurrences(lower, "\r\n"), 1 + 15 + 14) << EscapeBytes(lower);
  EXPECT_EQ(Occurrences(lower, "\n"), Occurrences(lower, "\r\n"));
  // Its names are those of the listing, in order.
  std::size_t at = lower.find("\r\n") + 2;
  for (int number = 1; number <= 15; ++number) {
    const std::size_t end = lower.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string name = lower.substr(at, end - at);
    EXPECT_NE(
        report.find("Seq #" + std::to_string(number) + "  " + name + " = "),
        std::string::npos)
        << name;
    at = end + 2;
  }
  ASSERT_TRUE(FileIsPresent(dir.File("woodmouse.ut")));
  const std::string upper = ReadFileBytes(dir.File("woodmouse.ut"));
  EXPECT_EQ(Occurrences(upper, "\r\n"), 15 + 1 + 15) << EscapeBytes(upper);
}

}  // namespace
}  // namespace peltrix
