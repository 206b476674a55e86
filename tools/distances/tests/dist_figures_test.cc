// The TSV figures of peltrix-dist against the per-position walk, on random
// alignments beyond the limits of peltrix, and the same bytes for every
// number of threads.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/distance_estimate.h"
#include "distances/command/dist_command.h"
#include "distances/kernel/pair_kernel.h"
#include "distances/pairs/pair_results.h"
#include "random_alignment.h"
#include "store/base_codes.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using testing::AlignmentShape;
using testing::RandomAlignment;
using testing::TextAlignment;
using testing::ToFasta;

// Runs the options on the file `path` through `write`; false, with
// `problem`, when the run refused its pairs, and with it empty when a write
// failed.
bool ExecuteInProcess(const std::string& path, const DistOptions& options,
                      unsigned threads, const WriteText& write,
                      std::string& problem) {
  Alignment alignment;
  const auto failure = ReadAlignment(path, RulesFor(options), alignment);
  EXPECT_FALSE(failure) << *failure;
  DistRun run;
  const auto refused = PrepareRun(alignment, options, run);
  EXPECT_FALSE(refused) << *refused;
  return ExecuteRun(
      run, options.min_sites, threads, write, [](std::uint64_t) {}, problem);
}

// The same into `out`.
bool ExecuteInProcess(const std::string& path, const DistOptions& options,
                      unsigned threads, std::string& out,
                      std::string& problem) {
  return ExecuteInProcess(
      path, options, threads,
      [&out](std::string_view text) {
        out += text;
        return true;
      },
      problem);
}

// The whole output of the options on the file `path`.
std::string RunInProcess(const std::string& path, const DistOptions& options,
                         unsigned threads) {
  std::string out;
  std::string problem;
  EXPECT_TRUE(ExecuteInProcess(path, options, threads, out, problem))
      << problem;
  return out;
}

std::vector<std::string_view> Split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t at = line.find(separator);
    fields.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return fields;
    line.remove_prefix(at + 1);
  }
}

std::uint64_t Count(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
  return value;
}

// `text` is the shortest form of `expected`, or NA when `defined` is false
// or the value is not a number.
void ExpectFigure(std::string_view text, long double expected, bool defined,
                  const char* what) {
  SCOPED_TRACE(what);
  const auto value = static_cast<double>(expected);
  if (!defined || std::isnan(value)) {
    EXPECT_EQ(text, "NA");
    return;
  }
  char shortest[32];
  const auto [end, error] =
      std::to_chars(shortest, shortest + sizeof shortest, value);
  EXPECT_EQ(text, std::string_view(shortest, end - shortest));
  double back = 0;
  std::from_chars(text.data(), text.data() + text.size(), back);
  EXPECT_EQ(back, value);
}

struct FigureCase {
  const char* what;
  std::uint64_t seed;
  AlignmentShape shape;
  std::string gap_option;
  bool complete_deletion = false;
  std::uint64_t range_from = 0;  // 0: whole length
  std::uint64_t range_to = 0;
  std::uint64_t min_sites = 0;
  std::size_t checked_pairs = 0;  // 0: every pair
};

TEST(DistFigures, TsvRowsAreThePerPositionWalkOnEveryThreadCount) {
  const FigureCase cases[] = {
      {"300 sequences, long gap runs",
       11,
       {.sequences = 300,
        .length = 20000,
        .gap_opening = 0.002,
        .longest_gap = 2000},
       "-",
       false,
       0,
       0,
       0,
       400},
      {"100,000 positions",
       12,
       {.sequences = 24,
        .length = 100000,
        .gap_opening = 0.0005,
        .longest_gap = 5000,
        .other = 0.05},
       "-"},
      {"two gap characters, complete deletion",
       13,
       {.sequences = 17, .length = 3001, .gap_opening = 0.0005, .gaps = "-."},
       "-.",
       true},
      {"a range and a minimum of sites",
       14,
       {.sequences = 25,
        .length = 5000,
        .gap_opening = 0.002,
        .longest_gap = 600},
       "-",
       false,
       257,
       3333,
       2400},
      {"saturated pairs and pairs without sites",
       15,
       {.sequences = 30,
        .length = 700,
        .gap_opening = 0.01,
        .longest_gap = 700,
        .divergence = 1.0},
       "-"},
      {"a lower-case gap letter",
       16,
       {.sequences = 9, .length = 300, .gaps = "nN"},
       "n"},
  };
  for (const FigureCase& c : cases) {
    SCOPED_TRACE(c.what);
    TextAlignment text = RandomAlignment(c.seed, c.shape);
    if (c.seed == 15) {
      // A row of gaps only, and two rows gapped in turn: pairs without any
      // compared site, with and without gap runs.
      const std::size_t half = c.shape.length / 2;
      text.rows[3].assign(c.shape.length, '-');
      text.rows[4].replace(0, half, half, '-');
      text.rows[5].replace(half, c.shape.length - half, c.shape.length - half,
                           '-');
    }
    peltrix::testing::TempDir dir;
    const std::string path = dir.File("in.fasta");
    ASSERT_TRUE(peltrix::testing::WriteFileBytes(path, ToFasta(text, 70)));

    DistOptions options;
    options.gap_characters = c.gap_option;
    options.complete_deletion = c.complete_deletion;
    if (c.range_from > 0) {
      options.range_from = c.range_from;
      options.range_to = c.range_to;
    }
    options.min_sites = c.min_sites;
    const std::string one = RunInProcess(path, options, 1);
    EXPECT_EQ(RunInProcess(path, options, 2), one);
    EXPECT_EQ(RunInProcess(path, options, 7), one);

    // The reference: base codes one position at a time.
    const auto code = CodeTable(c.gap_option);
    const std::size_t n = text.rows.size();
    const std::size_t length = c.shape.length;
    std::vector<std::vector<unsigned char>> codes(n);
    for (std::size_t s = 0; s < n; ++s) {
      for (const char ch : text.rows[s])
        codes[s].push_back(code[static_cast<unsigned char>(ch)]);
    }
    std::vector<unsigned char> kept;
    if (c.complete_deletion) {
      kept.assign(length, 1);
      for (std::size_t p = 0; p < length; ++p) {
        for (std::size_t s = 0; s < n; ++s) {
          if (codes[s][p] == store::Gap) kept[p] = 0;
        }
      }
    }
    const std::size_t begin = c.range_from > 0 ? c.range_from - 1 : 0;
    const std::size_t end = c.range_from > 0 ? c.range_to : length;

    const std::vector<std::string_view> lines = Split(one, '\n');
    ASSERT_EQ(lines.size(), n * (n - 1) / 2 + 2);  // header, rows, ""
    EXPECT_EQ(lines.back(), "");
    std::mt19937_64 pick(c.seed);
    std::size_t statuses[4] = {};
    for (std::size_t row = 1; row + 1 < lines.size(); ++row) {
      const std::vector<std::string_view> f = Split(lines[row], '\t');
      ASSERT_EQ(f.size(), 16u) << lines[row];
      if (c.checked_pairs > 0 && pick() % (lines.size() / c.checked_pairs) != 0)
        continue;
      const std::uint64_t i = Count(f[0]) - 1;
      const std::uint64_t j = Count(f[1]) - 1;
      ASSERT_LT(i, j);
      ASSERT_LT(j, n);
      EXPECT_EQ(f[2], text.names[i]);
      EXPECT_EQ(f[3], text.names[j]);
      const SiteCounts walked =
          CountPairBySite(codes[i], codes[j], begin, end, kept);
      EXPECT_EQ(Count(f[4]), walked.sites) << lines[row];
      EXPECT_EQ(Count(f[5]), walked.transitions) << lines[row];
      EXPECT_EQ(Count(f[6]), walked.transversions) << lines[row];
      EXPECT_EQ(Count(f[7]), walked.gap_runs) << lines[row];

      const double ts = static_cast<double>(walked.transitions);
      const double tv = static_cast<double>(walked.transversions);
      const double sites = static_cast<double>(walked.sites);
      const analysis::DistanceEstimate e =
          analysis::EstimateFromCounts(ts, tv, sites);
      std::string_view status = "ok";
      if (walked.sites == 0) {
        status = "no_sites";
      } else if (walked.sites < c.min_sites) {
        status = "few_sites";
      } else if (!(e.K < 200)) {
        status = "saturated";
      }
      EXPECT_EQ(f[15], status) << lines[row];
      const bool ok = status == "ok";
      ++statuses[status == "ok"          ? 0
                 : status == "saturated" ? 1
                 : status == "no_sites"  ? 2
                                         : 3];
      ExpectFigure(f[8], analysis::PercentDifference(ts, tv, sites),
                   walked.sites > 0, "percent_difference");
      ExpectFigure(f[9], e.A, ok, "A");
      ExpectFigure(f[10], e.ErrorA, ok, "se_A");
      ExpectFigure(f[11], e.B, ok, "B");
      ExpectFigure(f[12], e.ErrorB, ok, "se_B");
      ExpectFigure(f[13], e.K, ok, "K");
      ExpectFigure(f[14], e.ErrorK, ok, "se_K");
    }
    EXPECT_GT(statuses[0] + statuses[1] + statuses[2] + statuses[3], 0u);
    if (c.seed == 15) {
      EXPECT_GT(statuses[1], 0u) << "no saturated pair";
      EXPECT_GT(statuses[2], 0u) << "no pair without sites";
    }
    if (c.min_sites > 0) {
      EXPECT_GT(statuses[3], 0u) << "no few_sites pair";
    }
  }
}

// The matrices, whose rows are made in blocks on every thread (on several,
// beside the counting, once the pairs they need are counted), have the
// same bytes for every number of threads, and every cell is the TSV's K of
// its pair, on both sides of the diagonal.
TEST(DistFigures, MatricesAreTheSameOnEveryThreadCount) {
  // Enough sequences for the rows to fall into several blocks.
  constexpr std::size_t kSequences = 700;
  const TextAlignment text = RandomAlignment(
      21, {.sequences = kSequences, .length = 60, .divergence = 0.3});
  peltrix::testing::TempDir dir;
  const std::string path = dir.File("in.fasta");
  ASSERT_TRUE(peltrix::testing::WriteFileBytes(path, ToFasta(text, 70)));
  DistOptions options;
  options.undefined = -1.0;
  // K of each pair (i, j) from the TSV, -1 where it has none (--undefined).
  std::vector<double> k(kSequences * kSequences, 0.0);
  const std::string tsv = RunInProcess(path, options, 1);
  for (const std::string_view line : Split(tsv, '\n')) {
    const std::vector<std::string_view> f = Split(line, '\t');
    if (f.size() != 16 || f[0] == "i") continue;
    const std::size_t i = std::stoul(std::string(f[0])) - 1;
    const std::size_t j = std::stoul(std::string(f[1])) - 1;
    const double value = f[15] == "ok" ? std::stod(std::string(f[13])) : -1.0;
    k[i * kSequences + j] = value;
    k[j * kSequences + i] = value;
  }
  for (const OutputFormat format :
       {OutputFormat::kPhylip, OutputFormat::kPhylipLower,
        OutputFormat::kMat}) {
    SCOPED_TRACE(std::string(FormatName(format)));
    options.format = format;
    options.threads = 1;
    const std::string one = RunInProcess(path, options, 1);
    for (const unsigned threads : {2u, 7u}) {
      options.threads = threads;
      EXPECT_EQ(RunInProcess(path, options, threads), one);
    }
    const std::vector<std::string_view> rows = Split(one, '\n');
    if (format == OutputFormat::kMat) {
      // The count and the names, then row s (from 2) of the distances to
      // sequences 1 to s - 1 in fields of 7 characters with 3 decimals;
      // lines end with CR LF.
      ASSERT_EQ(rows.size(), 2 * kSequences + 1);
      for (std::size_t s = 1; s < kSequences; ++s) {
        const std::string_view row = rows[kSequences + s];
        ASSERT_EQ(row.size(), 7 * s + 1) << "row " << s + 1;
        for (std::size_t t = 0; t < s; ++t) {
          const double expected = k[s * kSequences + t];
          if (expected < 0) continue;  // no K: no value of the TSV to hold
          EXPECT_NEAR(std::stod(std::string(row.substr(7 * t, 7))), expected,
                      0.0005)
              << "row " << s + 1 << ", column " << t + 1;
        }
      }
      continue;
    }
    // The count, then a row a sequence: its name, and its distances to
    // those before it (and after it, in the square) in 6 decimals.
    ASSERT_EQ(rows.size(), kSequences + 2);
    for (std::size_t s = 0; s < kSequences; ++s) {
      std::vector<std::string_view> cells = Split(rows[s + 1], ' ');
      cells.erase(cells.begin());  // the name
      std::erase(cells, std::string_view());
      const std::size_t columns =
          format == OutputFormat::kPhylip ? kSequences : s;
      ASSERT_EQ(cells.size(), columns) << "row " << s + 1;
      for (std::size_t t = 0; t < columns; ++t) {
        const double expected = t == s ? 0.0 : k[s * kSequences + t];
        char field[32];
        ASSERT_GT(std::snprintf(field, sizeof field, "%.6f", expected), 0);
        EXPECT_EQ(cells[t], field) << "row " << s + 1 << ", column " << t + 1;
      }
    }
  }
}

// A matrix written beside the counting ends the run as failed when one of
// its writes fails, wherever that falls, and writes nothing after it.
TEST(DistFigures, AMatrixWrittenBesideTheCountingFailsWithItsWrite) {
  const TextAlignment text =
      RandomAlignment(8, {.sequences = 700, .length = 60, .divergence = 0.3});
  peltrix::testing::TempDir dir;
  const std::string path = dir.File("in.fasta");
  ASSERT_TRUE(peltrix::testing::WriteFileBytes(path, ToFasta(text, 70)));
  DistOptions options;
  options.undefined = -1.0;
  for (const OutputFormat format :
       {OutputFormat::kPhylip, OutputFormat::kMat}) {
    options.format = format;
    for (const unsigned threads : {2u, 7u}) {
      SCOPED_TRACE(std::string(FormatName(format)) + ", " +
                   std::to_string(threads) + " threads");
      options.threads = threads;
      std::size_t writes = 0;
      std::string problem;
      ASSERT_TRUE(ExecuteInProcess(
          path, options, threads,
          [&writes](std::string_view) {
            ++writes;
            return true;
          },
          problem));
      // The head, the count line and rows of several blocks.
      ASSERT_GT(writes, 5u);
      for (const std::size_t failing : {std::size_t{2}, writes / 2, writes}) {
        SCOPED_TRACE("write " + std::to_string(failing) + " fails");
        std::size_t calls = 0;
        EXPECT_FALSE(ExecuteInProcess(
            path, options, threads,
            [&calls, failing](std::string_view) { return ++calls < failing; },
            problem));
        EXPECT_EQ(problem, "");
        EXPECT_EQ(calls, failing);
      }
    }
  }
}

// Without --undefined, PHYLIP refuses the first pair without K in pair
// order, whichever thread counted it.
TEST(DistFigures, PhylipRefusesTheFirstPairWithoutKOnEveryThreadCount) {
  const TextAlignment text =
      RandomAlignment(5, {.sequences = 400, .length = 40, .divergence = 0.4});
  peltrix::testing::TempDir dir;
  const std::string path = dir.File("in.fasta");
  ASSERT_TRUE(peltrix::testing::WriteFileBytes(path, ToFasta(text, 70)));
  DistOptions options;
  const std::string tsv = RunInProcess(path, options, 1);
  // The numbers of the first pair without K.
  std::string i;
  std::string j;
  std::size_t without_k = 0;
  for (const std::string_view line : Split(tsv, '\n')) {
    const std::vector<std::string_view> f = Split(line, '\t');
    if (f.size() != 16 || f[0] == "i" || f[15] == "ok") continue;
    if (without_k++ == 0) {
      i = f[0];
      j = f[1];
    }
  }
  ASSERT_GT(without_k, 100u) << "too few pairs without K to race";
  const std::string expected =
      "the pair of sequence " + i + " (\"" + text.names[std::stoul(i) - 1] +
      "\") and sequence " + j + " (\"" + text.names[std::stoul(j) - 1] + "\")";
  options.format = OutputFormat::kPhylip;
  for (const unsigned threads : {1u, 2u, 7u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::string out;
    std::string problem;
    EXPECT_FALSE(ExecuteInProcess(path, options, threads, out, problem));
    EXPECT_EQ(problem.substr(0, expected.size()), expected) << problem;
  }
}

// A pair's figures worked out in part are those worked out in full: the
// same A, B, K and status always, the rest whenever the choice asks for it.
TEST(DistFigures, FiguresWorkedOutInPartAreThoseInFull) {
  std::mt19937_64 random(13);
  const auto same = [](long double a, long double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
  };
  for (int k = 0; k < 20000; ++k) {
    const std::uint64_t sites = random() % 3000;
    SiteCounts counts;
    counts.sites = sites;
    counts.transitions = sites == 0 ? 0 : random() % (sites + 1);
    counts.transversions =
        sites == 0 ? 0 : random() % (sites - counts.transitions + 1);
    const std::uint64_t min_sites = random() % 4 == 0 ? 100 : 0;
    const PairResult full = MakePairResult(0, 1, counts, min_sites);
    const double limit = 0.1 * static_cast<double>(random() % 20);
    for (const FigureChoice& choice :
         {FigureChoice{false, std::nullopt}, FigureChoice{true, limit}}) {
      const PairResult part = MakePairResult(0, 1, counts, min_sites, choice);
      ASSERT_EQ(part.status, full.status);
      ASSERT_TRUE(same(part.estimate.A, full.estimate.A));
      ASSERT_TRUE(same(part.estimate.B, full.estimate.B));
      ASSERT_TRUE(same(part.estimate.K, full.estimate.K));
      const bool in_full = choice.all && full.status == PairStatus::kOk &&
                           full.estimate.K <= limit;
      if (!in_full) {
        EXPECT_TRUE(std::isnan(part.estimate.ErrorK));
        continue;
      }
      EXPECT_TRUE(same(part.estimate.ErrorA, full.estimate.ErrorA));
      EXPECT_TRUE(same(part.estimate.ErrorB, full.estimate.ErrorB));
      EXPECT_TRUE(same(part.estimate.ErrorK, full.estimate.ErrorK));
      EXPECT_TRUE(same(part.percent_difference, full.percent_difference));
    }
  }
}

}  // namespace
}  // namespace peltrix::dist
