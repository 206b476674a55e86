// The pass of a summary over the pairs: the pairs whose K it does not work
// out change nothing, and the state is the same on any number of threads
// and from parts of the pairs.
#include "distances/summary/summary_pass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "distances/input/alignment_input.h"
#include "distances/kernel/pair_order.h"
#include "distances/pairs/pair_results.h"

namespace peltrix::dist {
namespace {

constexpr unsigned char kGap = 5;

// Groups of a few sequences near their group's ancestor, the ancestors
// apart from each other, some sequences cut short with gaps.
Alignment GroupedAlignment(std::size_t n, std::size_t length,
                           std::vector<std::uint32_t>& group_of) {
  std::mt19937_64 random(11);
  Alignment alignment;
  alignment.length = length;
  alignment.planes = SitePlanes(length);
  std::vector<unsigned char> root(length);
  for (unsigned char& code : root) code = 1 + random() % 4;
  std::vector<unsigned char> ancestor;
  group_of.clear();
  for (std::size_t s = 0; s < n; ++s) {
    if (s % 5 == 0 || s % 7 == 0) {
      // Most groups far apart, some hardly apart from the one before.
      const bool close = s % 3 == 0 && !ancestor.empty();
      if (!close) ancestor = root;
      for (unsigned char& code : ancestor) {
        if (random() % (close ? 300 : 8) == 0) code = 1 + random() % 4;
      }
      group_of.push_back(static_cast<std::uint32_t>(s));
    } else {
      group_of.push_back(group_of.back());
    }
    std::vector<unsigned char> codes = ancestor;
    for (unsigned char& code : codes) {
      if (random() % 300 == 0) code = 1 + random() % 4;
    }
    if (s % 4 == 1) std::fill(codes.begin(), codes.begin() + 90, kGap);
    alignment.names.push_back("s" + std::to_string(s));
    EXPECT_TRUE(alignment.planes.Append(codes));
  }
  return alignment;
}

SummaryState Summarize(const PairCounter& counter, const SummaryRules& rules,
                       const std::vector<PairRange>& ranges, unsigned threads) {
  SummaryState state =
      EmptySummary(counter.sequences(), rules.cluster_threshold.has_value());
  for (const PairRange& range : ranges) {
    SummarizePairs(counter, rules, range, threads, state, [](std::uint64_t) {});
  }
  FlattenClusters(state.links);
  return state;
}

void ExpectSameFigures(const SummaryState& a, const SummaryState& b) {
  EXPECT_EQ(a.extremes, b.extremes);
  EXPECT_EQ(a.within_sums, b.within_sums);
  EXPECT_EQ(a.within_pairs, b.within_pairs);
  EXPECT_EQ(a.links, b.links);
  EXPECT_EQ(a.within_bins, b.within_bins);
  EXPECT_EQ(a.between_pairs, b.between_pairs);
  EXPECT_EQ(a.left_out, b.left_out);
}

TEST(ClearPairs, BoundsTheKOfEveryPairItHolds) {
  const ClearPairs clear(0);
  std::uint64_t held = 0;
  for (const std::uint64_t sites : {1, 2, 3, 10, 101, 658}) {
    for (std::uint64_t ts = 0; ts <= sites; ++ts) {
      for (std::uint64_t tv = 0; ts + tv <= sites; ++tv) {
        const SiteCounts c{
            .sites = sites, .transitions = ts, .transversions = tv};
        if (!clear.Holds(c)) continue;
        ++held;
        const PairResult pair = MakePairResult(0, 1, c, 0);
        ASSERT_EQ(pair.status, PairStatus::kOk)
            << sites << " " << ts << " " << tv;
        ASSERT_LE(ClearPairs::Least(c), pair.estimate.K)
            << sites << " " << ts << " " << tv;
      }
    }
  }
  EXPECT_GT(held, 80000u);
  // The most sites it takes, the fewest differences.
  const std::uint64_t most = (std::uint64_t{1} << 21) - 1;
  for (const std::uint64_t differences : {1, 2, 3, 1000}) {
    const SiteCounts c{.sites = most, .transversions = differences};
    ASSERT_TRUE(clear.Holds(c));
    EXPECT_LE(ClearPairs::Least(c), MakePairResult(0, 1, c, 0).estimate.K);
  }
  // Too many sites, too few, or differences near saturation: the estimate
  // decides.
  EXPECT_FALSE(clear.Holds({.sites = most + 1}));
  EXPECT_FALSE(clear.Holds({.sites = 0}));
  EXPECT_FALSE(ClearPairs(320).Holds({.sites = 319}));
  EXPECT_FALSE(clear.Holds({.sites = 1000, .transitions = 500}));
  EXPECT_FALSE(clear.Holds({.sites = 1000, .transversions = 500}));
}

TEST(SummarizePairs, LeavesNoFigureToThePairsItDoesNotWorkOut) {
  constexpr std::size_t kN = 150;
  std::vector<std::uint32_t> group_of;
  const Alignment alignment = GroupedAlignment(kN, 400, group_of);
  const PairCounter counter(alignment, ColumnChoice{0, 400, false});
  const PairRange all{0, PairCount(kN)};
  // Without clusters, and with a threshold that asks for the K of the
  // pairs near it.
  const SummaryRules cases[] = {{group_of, 0, std::nullopt, 1},
                                {group_of, 320, 0.01, 1}};
  for (SummaryRules rules : cases) {
    const std::uint64_t min_sites = rules.min_sites;
    SCOPED_TRACE(min_sites);
    const SummaryState every = Summarize(counter, rules, {all}, 1);
    EXPECT_EQ(every.left_out[kFewSitePairs] > 0, min_sites > 0);
    // Drawing almost none, the K of most pairs between groups is never
    // worked out: the figures stay those of every pair.
    rules.draw_one_in = std::uint64_t{1} << 30;
    for (const unsigned threads : {1u, 2u, 7u}) {
      SCOPED_TRACE(threads);
      const SummaryState few = Summarize(counter, rules, {all}, threads);
      ExpectSameFigures(few, every);
      EXPECT_EQ(few.between_bins, std::vector<std::uint64_t>(kFineBins));
    }
    // Parts that begin and end inside rows, in any order.
    const std::uint64_t cuts[] = {0, 1, 148, 3000, 3001, 9000, PairCount(kN)};
    std::vector<PairRange> parts;
    for (std::size_t k = std::size(cuts) - 1; k-- > 0;) {
      parts.push_back({cuts[k], cuts[k + 1]});
    }
    rules.draw_one_in = 4;
    const SummaryState whole = Summarize(counter, rules, {all}, 3);
    const SummaryState in_parts = Summarize(counter, rules, parts, 3);
    ExpectSameFigures(in_parts, whole);
    EXPECT_EQ(in_parts.between_bins, whole.between_bins);
  }
}

}  // namespace
}  // namespace peltrix::dist
