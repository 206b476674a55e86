/*
 * Tests the counts of sites, transitions, transversions and gap runs between pairs of aligned
 * sequences. An alignment is held in two forms: vectors of codes, which CountPairBySite reads, and
 * SitePlanes, which the triangle, row and block counts read through a ColumnSet. The cases worked
 * by hand check both sides, so the random cases can take CountPairBySite as the expected result.
 * The parameterized tests run once for each KernelPath and skip a path the processor lacks; the
 * last test passes no path and checks empty input and refusals.
 */
#include "distances/kernel/pair_kernel.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "distances/kernel/column_set.h"
#include "distances/kernel/site_planes.h"
#include "gtest/gtest.h"

namespace peltrix::dist {

// GoogleTest finds this by argument-dependent lookup when a comparison of counts fails, so it
// stays in the namespace of SiteCounts and outside the unnamed one.
void PrintTo(const SiteCounts& counts, std::ostream* out) {
  *out << "{sites " << counts.sites << ", transitions " << counts.transitions
       << ", transversions " << counts.transversions << ", gap runs "
       << counts.gap_runs << "}";
}

namespace {

using Codes = std::vector<unsigned char>;
using Alignment = std::vector<Codes>;

// The tests rely on these values: 1 to 4 are the bases, so 1 + draw(4) yields neither a gap nor
// kOther, and a loop from 1 to 6 meets every code. Transitions pair 1 with 2 and 3 with 4.
constexpr unsigned char kT = 1, kC = 2, kA = 3, kG = 4, kGap = 5, kOther = 6;

// Appends the sequences in order, so index i in the planes is alignment[i]. A refused Append fails
// the test but does not end it, because the fatal ASSERT macros need a function returning void.
SitePlanes Planes(const Alignment& alignment, std::size_t length) {
  SitePlanes planes(length);
  for (const Codes& codes : alignment) {
    EXPECT_TRUE(planes.Append(codes));
  }
  return planes;
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them distinct,
// so a new path needs a case of its own here: two paths falling through to Unknown would clash.
std::string PathName(const testing::TestParamInfo<KernelPath>& info) {
  switch (info.param) {
    case KernelPath::kPortable:
      return "Portable";
    case KernelPath::kPopcnt:
      return "Popcnt";
    case KernelPath::kAvx2:
      return "Avx2";
    case KernelPath::kAvx512:
      return "Avx512";
  }
  return "Unknown";
}

class PairKernel : public testing::TestWithParam<KernelPath> {
 protected:
  // A skip in SetUp also keeps the test body from running, so no unsupported instruction is
  // executed.
  void SetUp() override {
    if (!KernelPathSupported(GetParam())) {
      GTEST_SKIP() << "this processor lacks the instructions of the path";
    }
  }
};

// Columns 0, 2 and 11 are transitions, 3 and 10 transversions (N against A counts as one), and 1
// and 6 are equal: 7 sites. The gap in column 5 is closed by column 6. Those in 7 and 9 form one
// run across the shared gap in 8, closed by 10. The gap in column 12 is never closed, so it adds
// no run.
TEST_P(PairKernel, CountsTheWorkedExample) {
  // A C G T - - A C - - N T A against G C A A - A A - - G A C -.
  const Alignment alignment = {
      {kA, kC, kG, kT, kGap, kGap, kA, kC, kGap, kGap, kOther, kT, kA},
      {kG, kC, kA, kA, kGap, kA, kA, kGap, kGap, kG, kA, kC, kGap}};
  const SiteCounts expected = {
      .sites = 7, .transitions = 3, .transversions = 2, .gap_runs = 2};
  EXPECT_EQ(CountPairBySite(alignment[0], alignment[1], 0, 13), expected);

  const SitePlanes planes = Planes(alignment, 13);
  std::vector<SiteCounts> out(1);
  // Rows 0 to 2 hold a single pair, since row i pairs only with later sequences and the last row
  // has none.
  ASSERT_TRUE(
      CountTriangleRows(planes, ColumnSet(13, 0, 13), 0, 2, out, GetParam()));
  EXPECT_EQ(out[0], expected);
}

// The T after each pair of codes closes any run before the next pair, so every column with one gap
// counts as a run of its own.
TEST_P(PairKernel, ClassesEveryPairOfCodes) {
  // Each of the 36 pairs of codes at a site of its own, between T sites.
  Codes first;
  Codes second;
  for (unsigned char x = 1; x <= 6; ++x) {
    for (unsigned char y = 1; y <= 6; ++y) {
      first.insert(first.end(), {x, kT});
      second.insert(second.end(), {y, kT});
    }
  }
  const std::size_t length = first.size();
  const SitePlanes planes = Planes({first, second}, length);
  std::vector<SiteCounts> out(1);
  ASSERT_TRUE(CountTriangleRows(planes, ColumnSet(length, 0, length), 0, 2, out,
                                GetParam()));
  // Gaps: 10 columns with one (each closed by the T after it), 1 with both.
  // Differing sites among the 25 without a gap: 4 transitions (T/C, C/T,
  // A/G, G/A), the other 16 transversions.
  const SiteCounts expected = {
      .sites = 36 + 25, .transitions = 4, .transversions = 16, .gap_runs = 10};
  EXPECT_EQ(out[0], expected);
  EXPECT_EQ(CountPairBySite(first, second, 0, length), expected);
}

// 0, 7 and 255 match kOther and differ from T. Each group of four columns thus gives 4 sites and 1
// transversion, and 50 groups give 200 and 50.
TEST_P(PairKernel, CountsBytesOutsideTheCodesAsOther) {
  // Long enough for whole words of codes and a part word at the end.
  Codes first;
  Codes second;
  for (int k = 0; k < 50; ++k) {
    first.insert(first.end(), {0, 7, 255, 0});
    second.insert(second.end(), {kOther, kOther, kOther, kT});
  }
  const SiteCounts expected = {.sites = 200, .transversions = 50};
  EXPECT_EQ(CountPairBySite(first, second, 0, 200), expected);
  const SitePlanes planes = Planes({first, second}, 200);
  std::vector<SiteCounts> out(1);
  ASSERT_TRUE(
      CountTriangleRows(planes, ColumnSet(200, 0, 200), 0, 2, out, GetParam()));
  EXPECT_EQ(out[0], expected);
}

TEST_P(PairKernel, CountsEveryColumnAlikeOrApartOverManyBlocks) {
  // Each count taking every column of a pair (or every other one, for the
  // runs) over more columns than any counter holds at once.
  constexpr std::size_t kLength = 3 * 8192 + 77;
  // Gaps stand at the even columns and T at the odd ones. Against a sequence without gaps, each T
  // closes a run of one column. The length is odd, so the last column is a gap whose run stays
  // open: from column 0 that makes 12,326 runs out of 12,327 gaps.
  Codes alternating(kLength, kT);
  for (std::size_t p = 0; p < kLength; p += 2) alternating[p] = kGap;
  const Alignment alignment = {Codes(kLength, kA),     Codes(kLength, kC),
                               Codes(kLength, kG),     Codes(kLength, kGap),
                               Codes(kLength, kOther), alternating};
  const std::size_t n = alignment.size();
  const SitePlanes planes = Planes(alignment, kLength);
  // The second window starts inside a 64-column word, so the columns before it in that word must
  // not be counted.
  for (const std::size_t begin : {std::size_t{0}, std::size_t{300}}) {
    SCOPED_TRACE(begin);
    std::vector<SiteCounts> all(PairsInRows(n, 0, n));
    ASSERT_TRUE(CountTriangleRows(planes, ColumnSet(kLength, begin, kLength), 0,
                                  n, all, GetParam()));
    // The output holds the pairs row by row, (0, 1), (0, 2) and so on, so one running index
    // follows the two loops.
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        EXPECT_EQ(all[k++],
                  CountPairBySite(alignment[i], alignment[j], begin, kLength))
            << "pair " << i << ", " << j;
      }
    }
  }
}

// Two sequences of T, with gaps put in; counted with explicit results.
struct GapCase {
  const char* what;
  std::vector<std::size_t> gaps_a;  // [from, to) pairs
  std::vector<std::size_t> gaps_b;
  std::size_t begin;
  std::size_t end;
  std::vector<std::size_t> dropped;  // columns left out
  // Transitions and transversions have no field because the sequences differ only in their gaps;
  // both are expected to be 0.
  std::uint64_t sites;
  std::uint64_t gap_runs;
};

// A run is counted at the column that closes it: the next kept column of the window where neither
// sequence has a gap. Columns with a gap in both neither open nor close a run, and a gap passing
// from one sequence to the other continues it. With gaps at [10, 700) and [11, 700), column 10
// opens the run, 11 to 699 carry it and 700 closes it: 1 run and 1000 - 690 = 310 sites.
TEST_P(PairKernel, CarriesGapRunsAcrossWordsBlocksAndWindowEnds) {
  constexpr std::size_t kLength = 1000;
  const GapCase cases[] = {
      {"closed in the next word", {60, 64}, {}, 0, kLength, {}, 996, 1},
      {"closed in the next block", {250, 256}, {}, 0, kLength, {}, 994, 1},
      {"a whole word of one gap", {64, 128}, {}, 0, kLength, {}, 936, 1},
      {"a whole block of one gap", {256, 512}, {}, 0, kLength, {}, 744, 1},
      {"both gaps through blocks in a run",
       {10, 700},
       {11, 700},
       0,
       kLength,
       {},
       310,
       1},
      {"both gaps alone open no run",
       {100, 900},
       {100, 900},
       0,
       kLength,
       {},
       200,
       0},
      {"the gap passes to the other sequence",
       {40, 50},
       {50, 60},
       0,
       kLength,
       {},
       980,
       1},
      {"neighbouring runs", {5, 6, 7, 8}, {}, 0, kLength, {}, 998, 2},
      {"open at the window end", {290, 310}, {}, 0, 300, {}, 290, 0},
      {"open at the window end after both gaps",
       {500, 600},
       {501, 600},
       0,
       600,
       {},
       500,
       0},
      {"closed by the window's last column",
       {500, 600},
       {501, 600},
       0,
       601,
       {},
       501,
       1},
      {"open at the alignment's end", {990, 1000}, {}, 0, kLength, {}, 990, 0},
      {"begun before the window", {90, 110}, {}, 100, kLength, {}, 890, 1},
      {"ended before the window", {90, 100}, {}, 100, kLength, {}, 900, 0},
      {"passed over a dropped column", {63, 64}, {}, 0, kLength, {64}, 998, 1},
      {"dropped at the end", {63, 64}, {}, 0, 65, {64}, 63, 0},
      {"odd window", {300, 301}, {}, 299, 302, {}, 2, 1},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.what);
    Alignment alignment(2, Codes(kLength, kT));
    for (int s = 0; s < 2; ++s) {
      const std::vector<std::size_t>& gaps = s == 0 ? c.gaps_a : c.gaps_b;
      for (std::size_t g = 0; g + 1 < gaps.size(); g += 2) {
        for (std::size_t p = gaps[g]; p < gaps[g + 1]; ++p) {
          alignment[s][p] = kGap;
        }
      }
    }
    // Left empty when no column is dropped, which CountPairBySite takes as keeping all of them;
    // otherwise it holds one flag per column of the alignment, not of the window.
    Codes kept;
    if (!c.dropped.empty()) {
      kept.assign(kLength, 1);
      for (const std::size_t p : c.dropped) kept[p] = 0;
    }
    const SiteCounts expected = {.sites = c.sites, .gap_runs = c.gap_runs};
    EXPECT_EQ(CountPairBySite(alignment[0], alignment[1], c.begin, c.end, kept),
              expected);

    const SitePlanes planes = Planes(alignment, kLength);
    ColumnSet columns(kLength, c.begin, c.end);
    if (!kept.empty()) columns.KeepOnly(kept);
    std::vector<SiteCounts> out(1);
    ASSERT_TRUE(CountTriangleRows(planes, columns, 0, 2, out, GetParam()));
    EXPECT_EQ(out[0], expected);
  }
}

// A random alignment: descendants of one random sequence, with about 15%
// of the sites changed (any of the six codes, other ones 1 in 100), gap
// runs of 1 to max_run positions in each sequence until about a tenth of
// it is gaps, and some runs shared by several sequences, so that both
// sequences of many pairs have gaps together.
Alignment RandomAlignment(std::size_t n, std::size_t length,
                          std::size_t max_run, std::uint64_t seed) {
  // The standard fixes the output of mt19937_64 for a seed, and draw takes a plain remainder
  // instead of a library distribution, whose results may differ between libraries. A seed
  // therefore gives the same alignment everywhere, as long as the order of the draws is kept. draw
  // needs a bound above 0, so n, length and max_run must be at least 1.
  std::mt19937_64 random(seed);
  const auto draw = [&random](std::size_t below) {
    return static_cast<std::size_t>(random() % below);
  };
  Codes ancestor(length);
  for (unsigned char& code : ancestor) {
    code = static_cast<unsigned char>(1 + draw(4));
  }
  Alignment alignment(n, ancestor);
  for (Codes& codes : alignment) {
    for (unsigned char& code : codes) {
      // The new base can equal the old one, one time in four, so of 15 sites drawn again in 100
      // about 11 really change.
      if (draw(100) < 15) code = static_cast<unsigned char>(1 + draw(4));
      if (draw(100) == 0) code = kOther;
    }
  }
  // max_run / 2 + 1 is about the mean length of a run. For 1000 columns and runs up to 5, 100 / 3
  // + 1 gives 34 runs per sequence, about 102 positions. The final 1 leaves at least one run in
  // the shortest alignment.
  const std::size_t runs = length / 10 / (max_run / 2 + 1) + 1;
  for (std::size_t r = 0; r < runs * n; ++r) {
    const std::size_t from = draw(length);
    const std::size_t to = std::min(length, from + 1 + draw(max_run));
    const std::size_t first = draw(n);
    // One run in four is put into up to n neighbouring sequences at the same columns; the loop
    // below cuts the group off at the last sequence.
    const std::size_t sharing = draw(4) == 0 ? 1 + draw(n) : 1;
    for (std::size_t s = first; s < first + sharing && s < n; ++s) {
      for (std::size_t p = from; p < to; ++p) alignment[s][p] = kGap;
    }
  }
  return alignment;
}

struct RandomCase {
  std::size_t n;
  std::size_t length;
  std::size_t max_run;
  std::size_t begin;
  // May lie past the length: one case asks for column 449 of 448, and both ways of counting must
  // still agree.
  std::size_t end;
};

// Which columns are left out besides those outside the window: none, those with a gap in any
// sequence, or about one in five at random.
enum class Deletion { kNone, kComplete, kRandomColumns };

TEST_P(PairKernel, MatchesThePositionWalkOnRandomAlignments) {
  const RandomCase cases[] = {
      {2, 1, 1, 0, 1},
      {3, 257, 8, 0, 257},
      {9, 1000, 5, 0, 1000},
      {5, 448, 64, 63, 449},
      {12, 3000, 700, 255, 2817},
      {17, 5000, 300, 37, 4099},
      {40, 100000, 3000, 1, 99999},
      // More rows and columns than a tile holds, over two chunks of
      // columns; runs as long as a chunk.
      {140, 8500, 8000, 5, 8499},
  };
  std::uint64_t seed = 1;
  for (const RandomCase& c : cases) {
    const Alignment alignment =
        RandomAlignment(c.n, c.length, c.max_run, seed++);
    const SitePlanes planes = Planes(alignment, c.length);
    for (const Deletion deletion :
         {Deletion::kNone, Deletion::kComplete, Deletion::kRandomColumns}) {
      SCOPED_TRACE(testing::Message()
                   << c.n << " x " << c.length << " [" << c.begin << ", "
                   << c.end << ") deletion " << static_cast<int>(deletion));
      // The same choice of columns is made twice, in the ColumnSet for the planes and in kept for
      // the position walk, so a column wrongly dropped or kept shows up as a difference in counts.
      ColumnSet columns(c.length, c.begin, c.end);
      Codes kept;
      if (deletion == Deletion::kComplete) {
        ASSERT_TRUE(columns.DropGapColumns(planes));
        kept.assign(c.length, 1);
        for (const Codes& codes : alignment) {
          for (std::size_t p = 0; p < c.length; ++p) {
            if (codes[p] == kGap) kept[p] = 0;
          }
        }
      } else if (deletion == Deletion::kRandomColumns) {
        std::mt19937_64 random(seed++);
        kept.resize(c.length);
        for (unsigned char& keep : kept) keep = random() % 5 != 0;
        columns.KeepOnly(kept);
      }

      std::vector<SiteCounts> expected;
      for (std::size_t i = 0; i < c.n; ++i) {
        for (std::size_t j = i + 1; j < c.n; ++j) {
          expected.push_back(CountPairBySite(alignment[i], alignment[j],
                                             c.begin, c.end, kept));
          if (deletion == Deletion::kComplete) {
            // With every gap column dropped no run can open, which checks the flags in kept
            // themselves.
            ASSERT_EQ(expected.back().gap_runs, 0u);
          }
        }
      }

      std::vector<SiteCounts> all(PairsInRows(c.n, 0, c.n));
      ASSERT_EQ(all.size(), expected.size());
      ASSERT_TRUE(CountTriangleRows(planes, columns, 0, c.n, all, GetParam()));
      EXPECT_EQ(all, expected);

      // The same pairs asked for in pieces of rows, and by row.
      std::vector<SiteCounts> pieces;
      // For 9 sequences the cuts are 0, 3, 8 and 9, giving pieces of 21, 15 and 0 pairs. The last
      // piece is empty because the last row has no later partner; for 2 sequences the first piece
      // has no rows at all. Both must succeed.
      const std::size_t cuts[] = {0, c.n / 3, c.n - 1, c.n};
      for (std::size_t k = 0; k + 1 < std::size(cuts); ++k) {
        std::vector<SiteCounts> piece(PairsInRows(c.n, cuts[k], cuts[k + 1]));
        ASSERT_TRUE(CountTriangleRows(planes, columns, cuts[k], cuts[k + 1],
                                      piece, GetParam()));
        pieces.insert(pieces.end(), piece.begin(), piece.end());
      }
      EXPECT_EQ(pieces, expected);

      const std::size_t row = c.n / 2;
      // Unlike the triangle, a row covers every sequence, including those before it and the row
      // itself, so there are n results indexed directly by j.
      std::vector<SiteCounts> whole_row(c.n);
      ASSERT_TRUE(
          CountRowPairs(planes, columns, row, 0, c.n, whole_row, GetParam()));
      for (std::size_t j = 0; j < c.n; ++j) {
        EXPECT_EQ(whole_row[j], CountPairBySite(alignment[row], alignment[j],
                                                c.begin, c.end, kept))
            << "pair " << row << ", " << j;
      }
      // A part of a row that starts and ends off the groups of sequences.
      const std::size_t from = c.n / 3;
      std::vector<SiteCounts> part_row(c.n - from);
      ASSERT_TRUE(
          CountRowPairs(planes, columns, row, from, c.n, part_row, GetParam()));
      for (std::size_t j = from; j < c.n; ++j) {
        EXPECT_EQ(part_row[j - from], whole_row[j])
            << "pair " << row << ", " << j;
      }
      // A block of rows against a part of the sequences, which cuts the
      // triangle's edge: the pairs below it are left as they were.
      const std::size_t block_begin = c.n / 4;
      // At most 33 rows. For 9 sequences the block takes rows 2 to 8 against sequences 3 to 8, so
      // width is 6. The pair (4, 5) is at (4 - 2) * 6 + (5 - 3) = 14 in the block and at 26 in the
      // triangle, after the 8 + 7 + 6 + 5 pairs of rows 0 to 3.
      const std::size_t block_end = std::min(c.n, block_begin + 33);
      const std::size_t width = c.n - from;
      // No real count can equal the marker: the widest window in the cases has 99,998 columns.
      const SiteCounts marker = {.sites = 99999};
      std::vector<SiteCounts> block((block_end - block_begin) * width, marker);
      ASSERT_TRUE(CountBlockPairs(planes, columns, block_begin, block_end, from,
                                  c.n, block, GetParam()));
      for (std::size_t i = block_begin; i < block_end; ++i) {
        for (std::size_t j = from; j < c.n; ++j) {
          const SiteCounts& got = block[(i - block_begin) * width + (j - from)];
          if (j <= i) {
            EXPECT_EQ(got, marker) << "pair " << i << ", " << j;
          } else {
            EXPECT_EQ(got, all[IndexOfPair(c.n, i, j)])
                << "pair " << i << ", " << j;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, PairKernel,
                         testing::Values(KernelPath::kPortable,
                                         KernelPath::kPopcnt,
                                         KernelPath::kAvx2,
                                         KernelPath::kAvx512),
                         PathName);

// The parameterized tests are registered as EveryPath/PairKernel, so this plain test can share the
// suite name without a clash.
TEST(PairKernel, CountsNothingWithoutPairsOrColumnsAndRefusesMisfits) {
  EXPECT_EQ(PairsInRows(0, 0, 5), 0u);
  EXPECT_EQ(PairsInRows(1, 0, 1), 0u);
  EXPECT_EQ(PairsInRows(5, 0, 5), 10u);
  // Rows 1 and 2 of 5 sequences have 3 and 2 later partners. In the next line, row 4 has none and
  // the rows past the last sequence add nothing.
  EXPECT_EQ(PairsInRows(5, 1, 3), 5u);
  EXPECT_EQ(PairsInRows(5, 4, 9), 0u);

  const Alignment alignment = RandomAlignment(3, 700, 10, 99);
  const SitePlanes planes = Planes(alignment, 700);
  std::vector<SiteCounts> out(3, SiteCounts{.sites = 9});
  // A window that begins after its end is empty, not an error: the call succeeds and overwrites
  // the old values with zeros, whereas a refused call leaves them alone.
  ASSERT_TRUE(CountTriangleRows(planes, ColumnSet(700, 400, 300), 0, 3, out));
  EXPECT_EQ(out, std::vector<SiteCounts>(3));
  EXPECT_EQ(CountPairBySite(alignment[0], alignment[1], 400, 300),
            SiteCounts{});

  const SitePlanes empty(0);
  std::vector<SiteCounts> none;
  ASSERT_TRUE(CountTriangleRows(empty, ColumnSet(0, 0, 0), 0, 0, none));

  // Rows, sequences, output or columns that do not fit: nothing written.
  const ColumnSet columns(700, 0, 700);
  const SiteCounts marker = {.sites = 9};
  out.assign(3, marker);
  EXPECT_FALSE(CountTriangleRows(planes, columns, 0, 4, out));
  EXPECT_FALSE(CountTriangleRows(planes, columns, 2, 1, out));
  EXPECT_FALSE(CountTriangleRows(planes, ColumnSet(699, 0, 699), 0, 3, out));
  std::vector<SiteCounts> short_out(2, marker);
  EXPECT_FALSE(CountTriangleRows(planes, columns, 0, 3, short_out));
  EXPECT_FALSE(CountRowPairs(planes, columns, 3, 0, 1, out));
  EXPECT_FALSE(CountRowPairs(planes, columns, 0, 1, 4, out));
  EXPECT_FALSE(CountRowPairs(planes, columns, 0, 2, 1, out));
  EXPECT_FALSE(CountRowPairs(planes, columns, 0, 0, 3, short_out));
  EXPECT_FALSE(CountRowPairs(planes, ColumnSet(701, 0, 5), 0, 0, 1, out));
  EXPECT_FALSE(CountBlockPairs(planes, columns, 0, 4, 0, 1, out));
  EXPECT_FALSE(CountBlockPairs(planes, columns, 2, 1, 0, 1, out));
  EXPECT_FALSE(CountBlockPairs(planes, columns, 0, 1, 2, 1, out));
  EXPECT_FALSE(CountBlockPairs(planes, columns, 0, 1, 0, 4, out));
  // The output must have room for the whole rectangle of 2 rows by 2 sequences, although only
  // three of its slots, (0, 1), (0, 2) and (1, 2), lie above the diagonal.
  EXPECT_FALSE(CountBlockPairs(planes, columns, 0, 2, 1, 3, out));  // 4 pairs
  EXPECT_FALSE(
      CountBlockPairs(planes, ColumnSet(699, 0, 699), 0, 1, 1, 3, out));
  EXPECT_EQ(out, std::vector<SiteCounts>(3, marker));
  EXPECT_EQ(short_out, std::vector<SiteCounts>(2, marker));
  ColumnSet other_length(699, 0, 699);
  // Planes of 700 columns do not fit a set of 699; the refusal must leave all its columns in
  // place.
  EXPECT_FALSE(other_length.DropGapColumns(planes));
  EXPECT_EQ(other_length.Count(), 699u);
}

}  // namespace
}  // namespace peltrix::dist
