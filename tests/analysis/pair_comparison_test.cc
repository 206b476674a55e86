/*
 * Runs the pairwise comparison on small tables of sequences and checks the text, matrix cells and
 * exit codes that come out. The fixture binds the report file to one scripted terminal and the
 * console to another, so progress lines and report blocks can be read back separately. A case adds
 * sequences, may narrow the range, calls ComparePairs, then picks lines out of the report by pair
 * and line number. The two helpers that choose the smaller word and the last position are checked
 * directly, without the fixture.
 */
#include "analysis/pair_comparison.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "store/base_codes.h"
#include "support/file_size_limit.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "text/console.h"
#include "text/io_error.h"
#include "text/program_stop.h"

namespace peltrix::analysis {
namespace {

constexpr std::string_view kRule =
    "-----------------------------------------------------------------";

// The rows with 65535 pin the unsigned comparison: taken as a signed 16-bit value it would be -1
// and win against 0 or 1.
TEST(MinWord, GivesTheSmallerOfTwoUnsignedWords) {
  struct Case {
    std::uint16_t a;
    std::uint16_t b;
    std::uint16_t smaller;
  };
  const Case cases[] = {
      {3, 5, 3},     {5, 3, 3},         {4, 4, 4},     {0, 65535, 0},
      {65535, 1, 1}, {17999, 500, 500}, {1, 17999, 1}, {65535, 65535, 65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << ", " << c.b);
    EXPECT_EQ(MinWord(c.a, c.b), c.smaller);
  }
}

// With the whole length chosen the range's end has no effect; otherwise the smaller of end and
// common length wins. An end of 0 or -7 comes back unchanged rather than raised to 1, which leaves
// an empty range.
TEST(LastPosition, WholeLengthRunsToTheCommonLength) {
  struct Case {
    bool whole;
    std::int16_t end;
    int common;
    int last;
  };
  const Case cases[] = {
      {true, 0, 13, 13},
      {true, 5, 13, 13},
      {false, 800, 500, 500},
      {false, 800, 1000, 800},
      {false, 0, 10, 0},
      {false, -7, 10, -7},
      {false, 32767, 17999, 17999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.whole << " " << c.end << " " << c.common);
    store::AnalysisRange range;
    range.WholeLength = c.whole;
    range.EndPosition = c.end;
    EXPECT_EQ(LastPosition(range, c.common), c.last);
  }
}

class ComparePairsTest : public ::testing::Test {
 protected:
  // The pending error number outlives a single test: one test below leaves EIO set in this
  // process, and without the reset the next test would start with it.
  void SetUp() override {
    text::SetIoError(0);
    text::ClearBreak();
    program_.ReportFile.BindDevice(report_);
    program_.ReportFile.Create();
  }

  // Adds a sequence given as characters, translated with '-' as gap.
  store::SequenceRecord& Add(std::string_view name, std::string_view bases) {
    auto record = std::make_unique<store::SequenceRecord>();
    record->Name = std::string(name);
    // The length is kept in 16 bits, so a test sequence may have at most 32767 bases.
    record->Length = static_cast<std::int16_t>(bases.size());
    for (std::size_t p = 0; p < bases.size(); ++p)
      record->Bases[p] = static_cast<unsigned char>(bases[p]);
    store::TranslateBases(*record, '-');
    store::SequenceTable& table = program_.table;
    // Slots count from 0 while the report and the matrix number sequences from 1, so the first
    // sequence added is slot 0 and shows as 1.
    table.slots[table.Count] = std::move(record);
    ++table.Count;
    return *table.slots[table.Count - 1];
  }

  // WholeLength has to be cleared as well, or the end position set here would be ignored.
  void UseRange(int begin, int end) {
    program_.range.WholeLength = false;
    program_.range.BeginPosition = static_cast<std::int16_t>(begin);
    program_.range.EndPosition = static_cast<std::int16_t>(end);
  }

  std::vector<std::string> ReportLines() const {
    std::vector<std::string> lines;
    std::istringstream stream(report_.ScreenLines());
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }

  // Line `line` (from 0) of the block of the `pair`-th pair (from 0).
  std::string BlockLine(int pair, int line) const {
    const std::vector<std::string> lines = ReportLines();
    const std::size_t index = static_cast<std::size_t>(pair * 8 + line);
    return index < lines.size() ? lines[index] : "<missing>";
  }

  // Declaration order matters: members are built from top to bottom, and the console is built from
  // screen_ and the program from console_.
  testing::ScriptedTerminal screen_;
  testing::ScriptedTerminal report_;
  text::Console console_{screen_};
  store::Program program_{console_};
};

// Positions 1, 3 and 12 are transitions, 4 and 11 (N against A) transversions, and 2 and 7
// identical: 7 sites, 5 of them differing, 71.43 percent. The gap at 6 is closed by 7; the gaps at
// 8 and 10 form one run of 2, because the column gapped in both at 9 neither ends nor lengthens
// it. The gap at 13 is never closed and not counted. 1 - 2*3/7 - 2/7 is below zero, hence the
// saturated estimate.
TEST_F(ComparePairsTest, WritesTheWorkedExampleBlock) {
  Add("Alpha", "ACGT--AC--NTA");
  Add("Beta", "GCAA-AA--GAC-");
  ComparePairs(program_);
  EXPECT_EQ(screen_.ScreenLines(), "Analyzing 1 vs 2\n");
  const std::vector<std::string> expected = {
      "  1             Alpha  vs    2              Beta",
      "  # of gaps 2  their sizes:1 2 ",
      "Total = 7 Transi = 3  Transv = 2   % diff =  71.43",
      "     A            B           K",
      "   100.0000     100.0000     200.0000",
      "   SE.-A         SE-B         SE-k",
      "       NAN        NAN        NAN",
      std::string(kRule),
  };
  std::string text;
  for (const std::string& line : expected) text += line + "\r\n";
  EXPECT_EQ(report_.screen(), text);
  EXPECT_EQ(program_.matrix(1, 2), 200.0);
}

TEST_F(ComparePairsTest, OneSequenceWritesNothing) {
  Add("Alone", "ACGT");
  // The value -7 marks a cell that must stay untouched.
  program_.matrix(1, 1) = -7;
  ComparePairs(program_);
  EXPECT_EQ(screen_.screen(), "");
  EXPECT_EQ(report_.screen(), "");
  EXPECT_EQ(program_.matrix(1, 1), -7);
}

TEST_F(ComparePairsTest, TakesPairsInOrderAndWritesOnlyTheUpperTriangle) {
  Add("s1", "ACGTACGTAC");
  Add("s2", "ACGTACGTAT");
  Add("s3", "ACGTACGTCC");
  Add("s4", "ACGTAC-TAC");
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) program_.matrix(r, c) = -7;
  ComparePairs(program_);
  EXPECT_EQ(screen_.ScreenLines(),
            "Analyzing 1 vs 2\nAnalyzing 1 vs 3\nAnalyzing 1 vs 4\n"
            "Analyzing 2 vs 3\nAnalyzing 2 vs 4\nAnalyzing 3 vs 4\n");
  const char* const kFirstLines[] = {
      "  1                s1  vs    2                s2",
      "  1                s1  vs    3                s3",
      "  1                s1  vs    4                s4",
      "  2                s2  vs    3                s3",
      "  2                s2  vs    4                s4",
      "  3                s3  vs    4                s4",
  };
  for (int pair = 0; pair < 6; ++pair) {
    SCOPED_TRACE(pair);
    EXPECT_EQ(BlockLine(pair, 0), kFirstLines[pair]);
    EXPECT_EQ(BlockLine(pair, 7), kRule);
  }
  // Six pairs of 8 lines each, with nothing before, between or after the blocks.
  EXPECT_EQ(ReportLines().size(), 48u);
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) {
      SCOPED_TRACE(::testing::Message() << r << "," << c);
      if (r < c) {
        EXPECT_GE(program_.matrix(r, c), 0.0);
        EXPECT_LT(program_.matrix(r, c), 1.0);
      } else {
        EXPECT_EQ(program_.matrix(r, c), -7);
      }
    }
  }
  // 1 vs 2: identical but for one transition at position 10.
  EXPECT_EQ(BlockLine(0, 2),
            "Total = 10 Transi = 1  Transv = 0   % diff =  10.00");
  // Sequences 1 and 3 differ only by A against C at position 9; sequence 4 has its single gap at
  // position 7, closed by the A at 8.
  EXPECT_EQ(BlockLine(1, 1), "  # of gaps 0  their sizes:");
  EXPECT_EQ(BlockLine(2, 1), "  # of gaps 1  their sizes:1 ");
}

TEST_F(ComparePairsTest, RangeStopsAtEachPairsCommonLength) {
  // Sequence 2 and 3 differ by a transition at 600 and at 900; the first
  // sequence is identical to both over its 500 positions.
  std::string base(1000, 'A');
  std::string other = base;
  other[599] = 'G';
  other[899] = 'G';
  Add("short", std::string_view(base).substr(0, 500));
  Add("long", base);
  Add("longer", other);
  UseRange(1, 800);
  ComparePairs(program_);
  EXPECT_EQ(BlockLine(0, 2),
            "Total = 500 Transi = 0  Transv = 0   % diff =   0.00");
  EXPECT_EQ(BlockLine(1, 2),
            "Total = 500 Transi = 0  Transv = 0   % diff =   0.00");
  // The end is back at 800 after two pairs cut to 500, so one pair's limit must not carry over to
  // the next. The difference at 900 lies outside, and 1 of 800 is 0.125 percent, shown as 0.13.
  EXPECT_EQ(BlockLine(2, 2),
            "Total = 800 Transi = 1  Transv = 0   % diff =   0.13");
}

TEST_F(ComparePairsTest, WholeLengthRunsEachPairToItsCommonLength) {
  std::string base(1000, 'C');
  std::string other = base;
  other[899] = 'T';
  Add("short", std::string_view(base).substr(0, 500));
  Add("long", base);
  Add("longer", other);
  // A whole-length pass ignores whatever end the range holds.
  program_.range.EndPosition = 3;
  // The range is otherwise left as the program was constructed, so this also relies on WholeLength
  // being set by default.
  ComparePairs(program_);
  EXPECT_EQ(BlockLine(0, 2),
            "Total = 500 Transi = 0  Transv = 0   % diff =   0.00");
  EXPECT_EQ(BlockLine(1, 2),
            "Total = 500 Transi = 0  Transv = 0   % diff =   0.00");
  EXPECT_EQ(BlockLine(2, 2),
            "Total = 1000 Transi = 1  Transv = 0   % diff =   0.10");
}

TEST_F(ComparePairsTest, BeginBelowOneStartsEveryPairAtOne) {
  // The record's length field lies in front of its bases; read as
  // positions, its bytes would add compared sites or runs.
  Add("one", "-ACGTA");
  Add("two", "TACGTG");
  UseRange(1, 6);
  ComparePairs(program_);
  const std::string from_one = report_.screen();
  // Position 1 is a gap closed by position 2; the five sites after it hold one transition, A
  // against G at 6, which gives 20 percent.
  EXPECT_EQ(BlockLine(0, 1), "  # of gaps 1  their sizes:1 ");
  EXPECT_EQ(BlockLine(0, 2),
            "Total = 5 Transi = 1  Transv = 0   % diff =  20.00");
  for (const int begin : {0, -1, -32768}) {
    SCOPED_TRACE(begin);
    report_.ClearScreen();
    UseRange(begin, 6);
    ComparePairs(program_);
    EXPECT_EQ(report_.screen(), from_one);
  }
}

TEST_F(ComparePairsTest, PairWithoutComparedSitesIsNotANumber) {
  struct Case {
    const char* what;
    int begin;
    int end;
  };
  const Case cases[] = {
      {"every position gapped", 4, 6},
      {"end below begin", 3, 2},
      {"begin beyond the sequences", 9, 20},
  };
  Add("one", "ACG---");
  Add("two", "ACGT-T");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    report_.ClearScreen();
    // Cleared before each case, so that a NaN left by the case before cannot satisfy the check.
    program_.matrix(1, 2) = 0;
    UseRange(c.begin, c.end);
    ComparePairs(program_);
    EXPECT_EQ(BlockLine(0, 2),
              "Total = 0 Transi = 0  Transv = 0   % diff =    NAN");
    EXPECT_EQ(BlockLine(0, 4), "        NAN          NAN          NAN");
    EXPECT_EQ(BlockLine(0, 6), "       NAN        NAN        NAN");
    EXPECT_TRUE(std::isnan(program_.matrix(1, 2)));
  }
}

// Names are right-aligned in 17 columns: the 20 letters overrun the field uncut, and the empty
// name becomes 17 spaces.
TEST_F(ComparePairsTest, LongNamesAreWrittenWhole) {
  Add("ABCDEFGHIJKLMNOPQRST", "AC");
  Add("", "AC");
  ComparePairs(program_);
  EXPECT_EQ(BlockLine(0, 0),
            "  1 ABCDEFGHIJKLMNOPQRST  vs    2 " + std::string(17, ' '));
}

TEST_F(ComparePairsTest, NamesShowEachControlByteAsAQuestionMark) {
  using namespace std::string_literals;
  // The s suffix builds the string with its full length; as a plain literal the second name would
  // end at its zero byte.
  Add("tab\there\x1b[2J"s, "AC");
  Add("zero\0\r\n\x7f"s, "AC");
  ComparePairs(program_);
  EXPECT_EQ(BlockLine(0, 0),
            "  1      tab?here?[2J  vs    2          zero????");
  // Still one block of 8 lines: the line feed inside the second name did not start a new one.
  EXPECT_EQ(ReportLines().size(), 8u);
}

TEST_F(ComparePairsTest, PrintsEveryRunPastThreeHundred) {
  std::string a;
  std::string b;
  std::string sizes;
  // Run lengths cycle through 1, 2, 3 and 4, and the A after each run is a compared site that
  // closes it, so the last run counts too.
  for (int k = 0; k < 350; ++k) {
    const int length = k % 4 + 1;
    a += std::string(length, '-') + "A";
    b += std::string(length, 'G') + "A";
    sizes += std::to_string(length) + " ";
  }
  Add("one", a);
  Add("two", b);
  ComparePairs(program_);
  EXPECT_EQ(BlockLine(0, 1), "  # of gaps 350  their sizes:" + sizes);
}

TEST_F(ComparePairsTest, FailedReportWriteStopsWithRunTimeError) {
  // A block is longer than the file buffer, so a file that may not grow
  // fails before the pair is done.
  Add("one", "ACGT");
  Add("two", "ACGA");
  const testing::TempDir dir;
  program_.ReportFile.BindFile(dir.File("limited.txt"));
  program_.ReportFile.Create();
  // Creating the file must have succeeded, or the exit code below could come from that step
  // instead of from a write.
  ASSERT_EQ(text::PendingIoError(), 0);
  // The statement runs in a child process, so the size limit and the exit do not reach the test
  // program itself.
  EXPECT_EXIT(
      {
        const testing::FileSizeLimit limit(0);
        ComparePairs(program_);
      },
      ::testing::ExitedWithCode(EFBIG), "");
}

TEST_F(ComparePairsTest, PendingErrorStopsAtTheFirstScreenLine) {
  Add("one", "ACGT");
  Add("two", "ACGA");
  // Set before anything is written, so the exit code can only be this earlier error and not one
  // from the comparison's own output.
  text::SetIoError(EIO);
  EXPECT_EXIT(ComparePairs(program_), ::testing::ExitedWithCode(EIO), "");
}

}  // namespace
}  // namespace peltrix::analysis
