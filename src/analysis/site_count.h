#ifndef PELTRIX_ANALYSIS_SITE_COUNT_H_
#define PELTRIX_ANALYSIS_SITE_COUNT_H_

#include <cstdint>
#include <span>
#include <vector>

namespace peltrix::analysis {

// The counts of one pair, in counters as wide as the caller chooses. A count
// beyond the range of `Counter` is kept modulo 2^width, as the conversion of
// the full count gives it; no pair of a loaded table reaches that with 16
// bits.
template <typename Counter>
struct PairCounts {
  Counter Sites = 0;  // compared sites
  Counter Transitions = 0;
  Counter Transversions = 0;
  Counter GapRuns = 0;  // lengths stored in the gap-run list
  // The same three counts as doubles, set after the pair's last position;
  // the estimate reads only these.
  double TransitionsValue = 0;
  double TransversionsValue = 0;
  double SitesValue = 0;
};

// The lengths of the closed gap runs of a pair, in the order they closed.
// Reserve it once for the longest pair and counting never allocates.
template <typename Counter>
using GapRunList = std::vector<Counter>;

// Counts positions `begin` to `last` (numbered from 1, inclusive) of the
// base codes `a` and `b` of one pair: compared sites, transitions,
// transversions and the closed gap runs, whose lengths replace the contents
// of `runs`. A `begin` below 1 counts as 1 and positions beyond either span
// are not read. Sets every field of the counts, the double copies included.
// Allocates nothing while `runs` has the capacity for the pair. Walks
// sixty-four positions at a time where the processor has AVX2, POPCNT and BMI
// (looked up when the program runs), sixteen where it has SSE2.
template <typename Counter>
PairCounts<Counter> CountPair(std::span<const unsigned char> a,
                              std::span<const unsigned char> b, int begin,
                              int last, GapRunList<Counter>& runs);

// The same counts without the AVX2 walk: sixteen positions at a time where
// the processor has SSE2. The reference the AVX2 walk is tested against.
template <typename Counter>
PairCounts<Counter> CountPairNarrow(std::span<const unsigned char> a,
                                    std::span<const unsigned char> b, int begin,
                                    int last, GapRunList<Counter>& runs);

// Whether CountPair takes the AVX2 walk on this processor.
bool HasWideSiteWalk();

// The same counts taken one position at a time: the plain rule, and the
// reference CountPair is tested against; gives exactly its results.
template <typename Counter>
PairCounts<Counter> CountPairBySite(std::span<const unsigned char> a,
                                    std::span<const unsigned char> b, int begin,
                                    int last, GapRunList<Counter>& runs);

// The widths there are: 16 bits for this program's report, 64 bits for
// counts with no practical bound.
extern template PairCounts<std::int16_t> CountPair(
    std::span<const unsigned char>, std::span<const unsigned char>, int, int,
    GapRunList<std::int16_t>&);
extern template PairCounts<std::int64_t> CountPair(
    std::span<const unsigned char>, std::span<const unsigned char>, int, int,
    GapRunList<std::int64_t>&);
extern template PairCounts<std::int16_t> CountPairNarrow(
    std::span<const unsigned char>, std::span<const unsigned char>, int, int,
    GapRunList<std::int16_t>&);
extern template PairCounts<std::int64_t> CountPairNarrow(
    std::span<const unsigned char>, std::span<const unsigned char>, int, int,
    GapRunList<std::int64_t>&);
extern template PairCounts<std::int16_t> CountPairBySite(
    std::span<const unsigned char>, std::span<const unsigned char>, int, int,
    GapRunList<std::int16_t>&);
extern template PairCounts<std::int64_t> CountPairBySite(
    std::span<const unsigned char>, std::span<const unsigned char>, int, int,
    GapRunList<std::int64_t>&);

}  // namespace peltrix::analysis

#endif  // PELTRIX_ANALYSIS_SITE_COUNT_H_
