// The state a summary keeps: exact sums whatever their order, links whose
// roots are the clusters' first sequences, and states of parts of the
// pairs that combine to the same state in any order.
#include "distances/summary/summary_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace peltrix::dist {
namespace {

// Checks the arithmetic and the bookkeeping under a summary: distances held as fixed-point sums,
// histogram bins, cluster links, the merging of partial states and the drawing of pairs. The
// merging test leans on the rest, since its states are filled with the same sums, bins and links
// that the earlier tests check alone. Links have to be flattened before two states are compared,
// because their unflattened form may depend on the order in which pairs were joined.
TEST(FixedDistance, TakesTheNearestUnitOf2ToThe64) {
  struct Case {
    double k;
    FixedSum expected;
  };
  // The first number counts units of 2 to the -64, the second whole ones. So 7.75 is 7 and 0.75 of
  // 2 to the 64, which is 3 times 2 to the 62; and 4 plus 2 to the -50 is 4 and 2 to the 14, or
  // 0x4000.
  const Case cases[] = {
      {0, {0, 0}},
      {1, {0, 1}},
      {0.5, {std::uint64_t{1} << 63, 0}},
      {7.75, {std::uint64_t{3} << 62, 7}},
      {0x1p-64, {1, 0}},
      {0x1p-65, {1, 0}},    // half a unit: up
      {0x1.8p-66, {0, 0}},  // three eighths of a unit
      {0x1.fffffffffffffp-1, {0xfffffffffffff800u, 0}},
      {0x1.0000000000001p+2, {0x4000, 4}},
      {-0.0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    EXPECT_EQ(FixedDistance(c.k), c.expected);
  }
}

TEST(FixedDistance, SumsToTheSameBitsInEveryOrder) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> k(0, 0.3);
  std::vector<double> distances(5000);
  for (double& d : distances) d = k(random);
  distances[10] = 0x1p-70;  // far below a double's step at the others
  FixedSum first;
  for (const double d : distances) first += FixedDistance(d);
  // A plain sum in floating point as a separate reference. It does depend on the order, so it is
  // compared only within a tolerance.
  long double plain = 0;
  for (const double d : distances) plain += d;
  for (int round = 0; round < 3; ++round) {
    std::shuffle(distances.begin(), distances.end(), random);
    FixedSum again;
    for (const double d : distances) again += FixedDistance(d);
    EXPECT_EQ(again, first);
  }
  const double mean = FixedMean(first, distances.size());
  EXPECT_NEAR(mean, static_cast<double>(plain / distances.size()),
              1e-15 * mean);
  // A carry into the whole units.
  FixedSum carry{0xffffffffffffffffu, 2};
  carry += FixedSum{1, 0};
  EXPECT_EQ(carry, (FixedSum{0, 3}));
}

TEST(FineBin, PutsEachDistanceInItsBinAndTheLargestInTheLast) {
  EXPECT_EQ(FineBin(0), 0u);
  // The largest double below the edge stays in bin 0 and the edge itself opens bin 1: a bin holds
  // its lower edge, not its upper one.
  EXPECT_EQ(FineBin(std::nextafter(kBinWidth, 0.0)), 0u);
  EXPECT_EQ(FineBin(kBinWidth), 1u);
  EXPECT_EQ(FineBin(0.25), 1024u);
  EXPECT_EQ(FineBin(8 - kBinWidth), kFineBins - 1);
  EXPECT_EQ(FineBin(200), kFineBins - 1);
}

TEST(ClusterLinks, RootEachClusterAtItsFirstSequence) {
  std::vector<std::uint32_t> links(8);
  // Each sequence starts as its own root, the state LinkClusters builds on.
  for (std::uint32_t s = 0; s < 8; ++s) links[s] = s;
  // Clusters {0, 3, 6, 7}, {1}, {2, 4, 5}.
  const std::pair<std::uint32_t, std::uint32_t> edges[] = {
      {7, 6}, {5, 4}, {6, 3}, {4, 2}, {0, 7}};
  // The last edge joins 0 to the cluster of 3, 6 and 7 through its member 7, so the root has to
  // move from 3 to 0.
  for (const auto& [a, b] : edges) LinkClusters(links, a, b);
  FlattenClusters(links);
  EXPECT_EQ(links, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 2, 0, 0}));
}

// Spaces out the site counts in StateOf so that no two pairs share one. This holds while sequence
// indexes stay below 16.
constexpr std::uint64_t kMostSequences = 16;

// The state of the pairs `pairs` (i < j) of `n` sequences in two groups,
// at the distances `k`.
SummaryState StateOf(
    std::size_t n,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
    const std::vector<double>& k) {
  SummaryState state = EmptySummary(n, true);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const auto [i, j] = pairs[p];
    const bool same = i % 2 == j % 2;
    // Pair (1, 2) gets 118 sites and pair (1, 3) gets 119. With counts unique to a pair, a tie
    // settled differently shows in the extremes even where the distances are equal.
    const SiteCounts counts{.sites = 100 + i * kMostSequences + j,
                            .transitions = i};
    TakePair(state.extremes[i], j, k[p], same, counts);
    TakePair(state.extremes[j], i, k[p], same, counts);
    if (same) {
      // A sum within groups is kept once, under the lower index i, while the extremes above are
      // entered at both ends.
      state.within_sums[i] += FixedDistance(k[p]);
      ++state.within_pairs[i];
      ++state.within_bins[FineBin(k[p])];
    } else {
      ++state.between_pairs;
      ++state.between_bins[FineBin(k[p])];
    }
    // Distances are multiples of 0.05 in the test below, so 0, 0.05 and 0.1 link and 0.15 upwards
    // do not. The links are returned unflattened, ready to be combined.
    if (k[p] <= 0.1) LinkClusters(state.links, i, j);
  }
  return state;
}

TEST(CombineSummaries, GivesTheStateOfAllThePairsInAnyOrder) {
  constexpr std::size_t kN = 9;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (std::uint32_t i = 0; i < kN; ++i) {
    for (std::uint32_t j = i + 1; j < kN; ++j) pairs.emplace_back(i, j);
  }
  std::mt19937_64 random(3);
  std::vector<double> k(pairs.size());
  // Few values, so that ties are many.
  for (double& d : k) d = static_cast<double>(random() % 6) * 0.05;
  SummaryState whole = StateOf(kN, pairs, k);
  FlattenClusters(whole.links);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::size_t> order(pairs.size());
    for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
    std::shuffle(order.begin(), order.end(), random);
    // Three parts of the pairs in a shuffled order, combined in reverse.
    std::vector<SummaryState> parts;
    for (std::size_t part = 0; part < 3; ++part) {
      std::vector<std::pair<std::uint32_t, std::uint32_t>> some;
      std::vector<double> some_k;
      // Every third place of the shuffled order, so the 36 pairs split into three parts of 12 with
      // none shared or lost. A pair in two parts would be counted twice.
      for (std::size_t p = part; p < order.size(); p += 3) {
        some.push_back(pairs[order[p]]);
        some_k.push_back(k[order[p]]);
      }
      parts.push_back(StateOf(kN, some, some_k));
    }
    // Starting from the empty state also checks that combining with it changes nothing.
    SummaryState combined = EmptySummary(kN, true);
    for (std::size_t part = parts.size(); part-- > 0;) {
      CombineSummaries(combined, parts[part]);
    }
    FlattenClusters(combined.links);
    EXPECT_EQ(combined.extremes, whole.extremes);
    EXPECT_EQ(combined.within_sums, whole.within_sums);
    EXPECT_EQ(combined.within_pairs, whole.within_pairs);
    EXPECT_EQ(combined.links, whole.links);
    EXPECT_EQ(combined.within_bins, whole.within_bins);
    EXPECT_EQ(combined.between_bins, whole.between_bins);
    EXPECT_EQ(combined.between_pairs, whole.between_pairs);
  }
  // Ties go to the lower index: sequence 0's nearest at the least K.
  double least = 1;
  std::uint32_t nearest = kNoSequence;
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    // Pairs are listed by rising second index, so the strict comparison keeps the lowest index
    // among equal distances. The start of 1 lies above the largest distance, 0.25.
    if (pairs[p].first == 0 && k[p] < least) {
      least = k[p];
      nearest = pairs[p].second;
    }
  }
  EXPECT_EQ(whole.extremes[0].nearest, nearest);
}

TEST(DrawOneIn, DrawsEveryPairOfASmallRunAndAShareOfALargeOne) {
  // No pairs still gives 1, not 0.
  EXPECT_EQ(DrawOneIn(0), 1u);
  EXPECT_EQ(DrawOneIn(kMostDrawn), 1u);
  EXPECT_EQ(DrawOneIn(kMostDrawn + 1), 2u);
  EXPECT_EQ(DrawOneIn(4999950000), 8192u);  // 100,000 sequences
  EXPECT_TRUE(Drawn(3, 9, 1));
  std::uint64_t drawn = 0;
  for (std::uint32_t i = 0; i < 400; ++i) {
    // Adds 1 for each pair drawn. Of 79,800 pairs, one in 16 is 4987.5, and the count may be off
    // by 5 percent, about 249.
    for (std::uint32_t j = i + 1; j < 400; ++j) drawn += Drawn(i, j, 16);
  }
  const double expected = 400.0 * 399 / 2 / 16;
  EXPECT_NEAR(static_cast<double>(drawn), expected, 0.05 * expected);
}

}  // namespace
}  // namespace peltrix::dist
