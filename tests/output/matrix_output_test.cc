/*
 * Runs WriteMatrixOutputs against a program whose sequences and distances are loaded by hand, and
 * compares the report block, the lower and upper matrix files and the screen with expected text.
 * Each test opens the report on a file or on the scripted terminal and queues the keys for the
 * questions it expects before making the call. File reports are closed before their bytes are
 * compared. Sequences, distances, the AskMatrixFiles flag and the screen live in the fixture, so a
 * test that loops over cases has to reset what it does not want carried over. The two stopping
 * tests run the call in a child process, because it ends the process with an exit code.
 */
#include "output/matrix_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/program.h"
#include "support/file_size_limit.h"
#include "support/golden_files.h"
#include "support/program_fixture.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "text/console.h"
#include "text/io_error.h"
#include "text/program_stop.h"

namespace peltrix::output {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLowerQuestion = "Need an lower matrix?\n";
constexpr const char* kUpperQuestion =
    "Need to build a file with the upper triangle? (As per Arbex)\n";

// One distance to store. The indices count from 1 in the order of the names, and the tests give
// the smaller index as row, so {1, 4, 1.5} sets the first sequence against the fourth.
struct Pair {
  int row;
  int column;
  double distance;
};

class MatrixOutputTest : public testing::ProgramInTempDirTest {
 protected:
  // Adds the names to those already in the table and sets the listed pairs, leaving other matrix
  // cells as they were. The length of 100 given to each sequence does not show in the expected
  // matrix texts.
  void Load(const std::vector<std::string>& names,
            const std::vector<Pair>& pairs) {
    for (const std::string& name : names) AddSequence(name, 100);
    for (const Pair& pair : pairs) {
      program_.matrix(pair.row, pair.column) = pair.distance;
    }
  }

  // Opens the report as the destination dialogue leaves it.
  void OpenReportFile(const std::string& name) {
    // The name is set along with the file because the matrix file names follow from it: a report
    // called pass1.txt leads to pass1.mat and pass1.ut.
    program_.ReportFileName = name;
    program_.ReportFile.BindFile(name);
    program_.ReportFile.Create();
    ASSERT_EQ(text::FetchIoError(), 0) << name;
  }

  void OpenReportOnTerminal() {
    // An empty name goes with a report on the terminal. With no report name to build on, the
    // matrix files are then called Dmatrix.mat and Dmatrix.ut.
    program_.ReportFileName.clear();
    program_.ReportFile.BindDevice(terminal_);
    program_.ReportFile.Create();
    ASSERT_EQ(text::FetchIoError(), 0);
  }
};

TEST_F(MatrixOutputTest, BlockAndBothFilesMatchTheirLayouts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<Pair> pairs;
    const char* block;
    const char* lower;
    const char* upper;
  };
  // The values probe the number format. 0.0625 is exact in binary and lies halfway between 0.062
  // and 0.063, so the expected files fix how a tie is rounded, while 200.0 and NaN test the column
  // width. One sequence has no pair at all, yet the block and both files are still compared.
  const Case cases[] = {
      {"four sequences",
       {"Homo_sapiens", "Pan_troglodytes_verus", "Gorilla", "Pongo"},
       {{1, 2, 0.0625},
        {1, 3, 0.12345},
        {2, 3, 200.0},
        {1, 4, 1.5},
        {2, 4, nan},
        {3, 4, 12.3456}},
       "block_4.txt",
       "lower_4.mat",
       "upper_4.ut"},
      {"two sequences",
       {"Alpha", "Beta"},
       {{1, 2, 0.0125}},
       "block_2.txt",
       "lower_2.mat",
       "upper_2.ut"},
      {"one sequence",
       {"Solo"},
       {},
       "block_1.txt",
       "lower_1.mat",
       "upper_1.ut"},
  };
  // A dot in the directory and a second one in the name.
  ASSERT_TRUE(fs::create_directory(InDirectory("res.d")));
  const std::string report = InDirectory("res.d/run.v2.txt");
  const std::string lower = InDirectory("res.d/run.mat");
  const std::string upper = InDirectory("res.d/run.ut");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Load only adds, so the sequences of the previous case must go first. Otherwise the
    // two-sequence case would run with six.
    program_.table.Release();
    program_.table.Count = 0;
    program_.AskMatrixFiles = true;
    Load(c.names, c.pairs);
    // Files of an earlier run are replaced without a question.
    testing::WriteFileBytes(lower, std::string(500, '#'));
    testing::WriteFileBytes(upper, std::string(500, '#'));
    OpenReportFile(report);
    terminal_.ClearScreen();
    terminal_.Key('y').Key('Y');
    WriteMatrixOutputs(program_);

    // The call must leave the report open, since closing it is left to the caller. CloseReport
    // then hands back the bytes for the comparison.
    EXPECT_TRUE(program_.ReportFile.is_open());
    EXPECT_EQ(CloseReport(), testing::Golden(c.block));
    EXPECT_EQ(testing::ReadFileBytes(lower), testing::Golden(c.lower));
    EXPECT_EQ(testing::ReadFileBytes(upper), testing::Golden(c.upper));
    EXPECT_EQ(terminal_.ScreenLines(),
              std::string(kLowerQuestion) + kUpperQuestion);
    EXPECT_TRUE(program_.AskMatrixFiles);
    // These two checks together show that exactly the queued keys were read: none is left over,
    // and none was asked for beyond them.
    EXPECT_TRUE(terminal_.ScriptUsedUp());
    EXPECT_EQ(terminal_.UnpreparedKeyReads(), 0);
  }
}

TEST_F(MatrixOutputTest, NamesShowEachControlByteAsAQuestionMark) {
  using namespace std::string_literals;
  // The s suffix keeps the zero byte inside the third name; a plain literal would end after
  // "zero". Only the control byte itself is replaced, so the escape sequence in the second name
  // still shows its "[31m".
  Load({"line\nfeed"s, "\x1b[31mred\x07"s, "zero\0\t\x7f"s},
       {{1, 2, 0.5}, {1, 3, 0.25}, {2, 3, 0.125}});
  const std::string report = InDirectory("names.txt");
  OpenReportFile(report);
  terminal_.Key('y').Key('y');
  WriteMatrixOutputs(program_);
  CloseReport();
  const std::string names = "line?feed\r\n?[31mred?\r\nzero???\r\n";
  // The lower file holds the count, the names and then one line for each sequence from the second
  // on. Values are 7 wide, so the line for sequence 3 carries 0.250 and 0.125 in 14 characters.
  EXPECT_EQ(testing::ReadFileBytes(InDirectory("names.mat")),
            "3\r\n" + names + "  0.500\r\n  0.250  0.125\r\n");
  // The upper file has no count and puts an empty line after the names. Each row is indented by 7
  // blanks for every row above it, so row 2 starts with 7 and the last of three rows is 14 blanks
  // with no value.
  EXPECT_EQ(testing::ReadFileBytes(InDirectory("names.ut")),
            names +
                "\r\n  0.500  0.250\r\n         0.125\r\n"
                "              \r\n");
}

TEST_F(MatrixOutputTest, TerminalReportGivesDmatrixFilesHere) {
  Load({"a", "b"}, {{1, 2, 0.5}});
  OpenReportOnTerminal();
  terminal_.Key('y').Key('y');
  WriteMatrixOutputs(program_);

  // The block reaches the terminal before the questions.
  EXPECT_EQ(terminal_.ScreenLines(),
            "         1 \n"
            "  2     0.500\n" +
                std::string(kLowerQuestion) + kUpperQuestion);
  EXPECT_EQ(testing::ReadFileBytes(InDirectory("Dmatrix.mat")),
            "2\r\na\r\nb\r\n  0.500\r\n");
  EXPECT_EQ(testing::ReadFileBytes(InDirectory("Dmatrix.ut")),
            "a\r\nb\r\n\r\n  0.500\r\n       \r\n");
}

TEST_F(MatrixOutputTest, AnswersDecideTheQuestionsOfLaterPasses) {
  Load({"a", "b", "c"}, {{1, 2, 0.1}, {1, 3, 0.2}, {2, 3, 0.3}});
  struct Pass {
    std::vector<unsigned char> keys;
    bool asked;
    bool lower_written;
    bool upper_written;
  };
  struct Case {
    const char* what;
    std::vector<Pass> passes;
  };
  // Both questions are asked as long as the flag holds, and the second answer decides whether it
  // stays set. In the first case 'n', 'y' writes only the upper file and keeps asking; 'y', 'n'
  // then writes only the lower file and ends the questions, so the third pass reads no key and
  // writes neither file.
  const Case cases[] = {
      {"no to the first still asks the second; yes keeps asking",
       {{{'n', 'y'}, true, false, true},
        {{'y', 'n'}, true, true, false},
        {{}, false, false, false}}},
      {"yes to both every pass",
       {{{'y', 'y'}, true, true, true},
        {{'Y', 'Y'}, true, true, true},
        {{'y', 'y'}, true, true, true}}},
      {"Enter to the second ends the questions",
       {{{'y', '\r'}, true, true, false},
        {{}, false, false, false},
        {{}, false, false, false}}},
      {"no to both",
       {{{'n', 'x'}, true, false, false},
        {{}, false, false, false},
        {{}, false, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set once for each case and not for each pass, because what one pass leaves in the flag for
    // the next is the point of the test.
    program_.AskMatrixFiles = true;
    for (std::size_t p = 0; p < c.passes.size(); ++p) {
      SCOPED_TRACE("pass " + std::to_string(p + 1));
      const Pass& pass = c.passes[p];
      const std::string stem = InDirectory("pass" + std::to_string(p + 1));
      // Earlier cases use the same stems, so their files must go before the checks below can tell
      // what this pass wrote.
      fs::remove(stem + ".mat");
      fs::remove(stem + ".ut");
      OpenReportFile(stem + ".txt");
      terminal_.ClearScreen();
      for (const unsigned char key : pass.keys) terminal_.Key(key);
      WriteMatrixOutputs(program_);
      CloseReport();

      EXPECT_EQ(terminal_.ScreenLines(),
                pass.asked ? std::string(kLowerQuestion) + kUpperQuestion
                           : std::string());
      EXPECT_EQ(fs::exists(stem + ".mat"), pass.lower_written);
      EXPECT_EQ(fs::exists(stem + ".ut"), pass.upper_written);
      EXPECT_TRUE(terminal_.ScriptUsedUp());
      EXPECT_EQ(terminal_.UnpreparedKeyReads(), 0);
    }
  }
}

TEST_F(MatrixOutputTest, MatrixFileThatIsTheReportIsNotWritten) {
  Load({"a", "b"}, {{1, 2, 0.25}});
  const std::string block = "         1 \r\n  2     0.250\r\n";
  const std::string lower_refusal =
      "The lower matrix file would replace the report: not written.\n";
  const std::string upper_refusal =
      "The upper triangle file would replace the report: not written.\n";
  struct Case {
    const char* report;
    const char* other;  // the matrix file that is written
    std::string screen;
  };
  // A report named run.mat collides with the lower file and run.ut with the upper one; the other
  // file is still written. The refusal follows its own question, so it stands between the two
  // questions in the first case and after both in the second. The inner parentheses are needed
  // because two C strings cannot be added.
  const Case cases[] = {
      {"run.mat", "run.ut", kLowerQuestion + lower_refusal + kUpperQuestion},
      {"run.ut", "run.mat", kLowerQuestion + (kUpperQuestion + upper_refusal)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    fs::remove(InDirectory(c.other));
    program_.AskMatrixFiles = true;
    OpenReportFile(InDirectory(c.report));
    terminal_.ClearScreen();
    terminal_.Key('y').Key('y');
    WriteMatrixOutputs(program_);

    EXPECT_EQ(CloseReport(), block);
    EXPECT_TRUE(fs::is_regular_file(InDirectory(c.other)));
    EXPECT_EQ(terminal_.ScreenLines(), c.screen);
    EXPECT_TRUE(program_.AskMatrixFiles);
  }
}

TEST_F(MatrixOutputTest, MatrixFileThatCannotBeCreatedStops) {
  Load({"a", "b"}, {{1, 2, 0.25}});
  // The report's directory goes away while the report is open.
  ASSERT_TRUE(fs::create_directory(InDirectory("gone")));
  OpenReportFile(InDirectory("gone/run.txt"));
  // An open file can be unlinked on a POSIX system and still be written, so the report block
  // succeeds. Creating gone/run.mat then fails with ENOENT, which is 2 and appears as error 002.
  ASSERT_TRUE(fs::remove(InDirectory("gone/run.txt")));
  ASSERT_TRUE(fs::remove(InDirectory("gone")));
  terminal_.Key('y');
  // A death test matches its pattern against standard error only, so standard output is sent there
  // too and the message is found on either stream.
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        WriteMatrixOutputs(program_);
      },
      ::testing::ExitedWithCode(ENOENT),
      "Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.");
}

TEST_F(MatrixOutputTest, FailingReportBlockStops) {
  std::vector<std::string> names;
  // By the widths checked in the test below, 21 sequences give a block of 1985 bytes, enough to
  // run into the small limit. No key is queued, since the block comes before the questions.
  for (int n = 0; n < 21; ++n) names.push_back("s" + std::to_string(n));
  Load(names, {});
  OpenReportFile(InDirectory("limited.txt"));
  EXPECT_EXIT(
      {
        const testing::FileSizeLimit limit(testing::FileSizeLimit::kSmall);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        WriteMatrixOutputs(program_);
      },
      ::testing::ExitedWithCode(EFBIG),
      "Runtime error 027 at [0-9A-F]{4}:[0-9A-F]{4}\\.");
}

TEST_F(MatrixOutputTest, TwentyOneSequencesFillOneLinePerRow) {
  std::vector<std::string> names;
  std::vector<Pair> pairs;
  for (int i = 1; i <= 21; ++i) {
    names.push_back("s" + std::to_string(i));
    // Each value spells out its own pair: (20, 21) gives 20 + 0.21 = 20.21. A cell taken from the
    // wrong place would therefore show up as a different number.
    for (int j = i + 1; j <= 21; ++j) pairs.push_back({i, j, i + j / 100.0});
  }
  Load(names, pairs);
  OpenReportFile(InDirectory("big.txt"));
  program_.AskMatrixFiles = false;
  WriteMatrixOutputs(program_);
  const std::string block = CloseReport();

  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = block.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(block.substr(start, end - start));
  }
  // The search resumes behind each line end, so this holds only if the block finishes with one and
  // has no loose text after it.
  EXPECT_EQ(start, block.size());
  ASSERT_EQ(lines.size(), 21u);
  // The header has columns 1 to 20, because the last sequence needs none, just as the first needs
  // no row. That makes one header and 20 rows, 21 lines in all. Cells are 8 wide, after a margin
  // of 3 in the header and 5 in a row.
  EXPECT_EQ(lines[0].size(), 3u + 20u * 8u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 8), "     20 ");
  EXPECT_EQ(lines[20].size(), 5u + 20u * 8u);
  // Row 21 ends with pair (20, 21).
  EXPECT_EQ(lines[20].substr(lines[20].size() - 8), "  20.210");
  EXPECT_EQ(terminal_.screen(), "");
}

}  // namespace
}  // namespace peltrix::output
