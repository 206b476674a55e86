#ifndef PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_STATE_H_
#define PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_STATE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "distances/kernel/pair_kernel.h"

// What a summary keeps of the pairs it has seen: per sequence its nearest
// and farthest pairs and the sum of its distances within its group, the
// histograms of K, the links of single linkage. Memory grows with the
// sequences, never with the pairs. Two states of disjoint sets of pairs
// combine into the state of their union, the same whatever the order, so
// threads, and the parts of a run in shards, each keep one and the results
// are combined at the end.
namespace peltrix::dist {

inline constexpr std::uint32_t kNoSequence = 0xffffffffu;

// The pairs of status ok of one sequence, as far as they are known: the
// nearest (by K), the nearest of another group and the farthest of its own
// group. Ties go to the lower index of the other sequence. The counts of
// the nearest pair come with it, for its standard error.
struct SequenceExtremes {
  double nearest_k = std::numeric_limits<double>::infinity();
  double other_k = std::numeric_limits<double>::infinity();
  double farthest_k = -std::numeric_limits<double>::infinity();
  std::uint32_t nearest = kNoSequence;
  std::uint32_t other = kNoSequence;
  std::uint32_t farthest = kNoSequence;
  SiteCounts nearest_counts;  // gap_runs stays 0

  friend bool operator==(const SequenceExtremes&,
                         const SequenceExtremes&) = default;
};

// Whether the pair at `k` with sequence `s` comes before the one known.
inline bool Nearer(double k, std::uint32_t s, double best_k,
                   std::uint32_t best) {
  return k < best_k || (k == best_k && s < best);
}
inline bool Farther(double k, std::uint32_t s, double best_k,
                    std::uint32_t best) {
  return k > best_k || (k == best_k && s < best);
}

// Takes in the pair of `extremes`' sequence with `s` at `k`, of the same
// group or not.
inline void TakePair(SequenceExtremes& extremes, std::uint32_t s, double k,
                     bool same_group, const SiteCounts& counts) {
  if (Nearer(k, s, extremes.nearest_k, extremes.nearest)) {
    extremes.nearest_k = k;
    extremes.nearest = s;
    extremes.nearest_counts = {.sites = counts.sites,
                               .transitions = counts.transitions,
                               .transversions = counts.transversions};
  }
  if (same_group) {
    if (Farther(k, s, extremes.farthest_k, extremes.farthest)) {
      extremes.farthest_k = k;
      extremes.farthest = s;
    }
  } else if (Nearer(k, s, extremes.other_k, extremes.other)) {
    extremes.other_k = k;
    extremes.other = s;
  }
}

// Combines what two sets of pairs say of one sequence.
void CombineExtremes(SequenceExtremes& into, const SequenceExtremes& from);

// A sum of distances K >= 0 as a whole number of units of 2^-64, each K
// taken as the nearest one: such sums are exact, so a mean does not depend
// on the order of its terms. K of a pair of status ok is below 8, so a sum
// of 2^60 of them fits the 128 bits. (The unit is far below the resolution
// of a double at the distances of sequence pairs: the mean is that of K
// rounded to 2^-64.)
struct FixedSum {
  std::uint64_t low = 0;   // units
  std::uint64_t high = 0;  // units of 2^64, whole distances

  FixedSum& operator+=(const FixedSum& other) {
    low += other.low;
    high += other.high + (low < other.low ? 1 : 0);
    return *this;
  }
  friend bool operator==(const FixedSum&, const FixedSum&) = default;
};
// K (below 2^11) as such a sum.
FixedSum FixedDistance(double k);
// sum / count as a double, from the exact sum (count > 0).
double FixedMean(const FixedSum& sum, std::uint64_t count);

// The histograms of K: fine bins of kBinWidth from 0, the last one
// holding every K from its start on. A figure groups them into its bars.
inline constexpr int kBinsPerUnit = 4096;
inline constexpr double kBinWidth = 1.0 / kBinsPerUnit;
inline constexpr std::size_t kFineBins = 8 * kBinsPerUnit;
inline std::size_t FineBin(double k) {
  const double scaled = k * kBinsPerUnit;  // exact: a power of two
  return scaled < static_cast<double>(kFineBins - 1)
             ? static_cast<std::size_t>(scaled)
             : kFineBins - 1;
}

// The pairs between groups drawn into their histogram: every one up to
// kMostDrawn pairs in all, else one in the smallest power of two that
// keeps those drawn at or below it, by a hash of the pair, so that the
// same pairs are drawn however the run is cut.
inline constexpr std::uint64_t kMostDrawn = std::uint64_t{1} << 20;
std::uint64_t DrawOneIn(std::uint64_t pairs);
inline bool Drawn(std::uint32_t i, std::uint32_t j, std::uint64_t one_in) {
  std::uint64_t x = (std::uint64_t{i} << 32 | j) * 0x9e3779b97f4a7c15u;
  x = (x ^ (x >> 31)) * 0xbf58476d1ce4e5b9u;
  return ((x ^ (x >> 29)) & (one_in - 1)) == 0;
}

// The pairs left out of the figures, by status.
enum LeftOut : std::size_t { kSaturatedPairs, kNoSitePairs, kFewSitePairs };
inline constexpr std::size_t kLeftOutKinds = 3;

struct SummaryState {
  std::vector<SequenceExtremes> extremes;  // one a sequence
  // Per sequence, over its pairs of status ok with the later sequences of
  // its group: their number and the exact sum of their K.
  std::vector<FixedSum> within_sums;
  std::vector<std::uint64_t> within_pairs;
  // Single linkage at K <= the threshold, empty without it: per sequence a
  // sequence of lower or equal index linked to it, a root pointing to
  // itself (see ClusterRoot).
  std::vector<std::uint32_t> links;
  std::vector<std::uint64_t> within_bins;  // kFineBins, of every pair
  // kFineBins, of the pairs Drawn; and the number of all of them.
  std::vector<std::uint64_t> between_bins;
  std::uint64_t between_pairs = 0;
  std::array<std::uint64_t, kLeftOutKinds> left_out{};
};

// A state for `n` sequences that has seen no pair, with links when
// `clusters`.
SummaryState EmptySummary(std::size_t n, bool clusters);

// The root of `s` in `links`, the lowest index of its cluster; halves the
// paths it walks.
std::uint32_t ClusterRoot(std::vector<std::uint32_t>& links, std::uint32_t s);

// Links the clusters of `a` and `b`: the root of higher index points to the
// other, so a root stays the lowest index of its cluster.
void LinkClusters(std::vector<std::uint32_t>& links, std::uint32_t a,
                  std::uint32_t b);

// Points every sequence at its root: the form a state is written and
// compared in.
void FlattenClusters(std::vector<std::uint32_t>& links);

// Adds what `from` knows (of other pairs of the same sequences) to `into`;
// `from` may leave its sums within groups empty when it has none.
void CombineSummaries(SummaryState& into, const SummaryState& from);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_STATE_H_
