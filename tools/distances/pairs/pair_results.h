#ifndef PELTRIX_TOOLS_DISTANCES_PAIRS_PAIR_RESULTS_H_
#define PELTRIX_TOOLS_DISTANCES_PAIRS_PAIR_RESULTS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "analysis/distance_estimate.h"
#include "distances/kernel/pair_kernel.h"

// The results of the pairs of an alignment, handed from the counting to the
// formats as a stream of batches in pair order (0,1), (0,2), ..., (0,n-1),
// (1,2), ..., (n-2,n-1). The formats see only this stream: whatever makes
// the counts (the counting here, or counts read back from elsewhere) feeds
// them the same way, and the figures of a pair depend on its counts alone.
namespace peltrix::dist {

enum class PairStatus : unsigned char {
  kOk,         // every figure defined
  kSaturated,  // sites compared, but the estimate does not exist
  kNoSites,    // no compared site: no figure but the counts
  kFewSites,   // fewer compared sites than the minimum asked for
};

std::string_view StatusName(PairStatus status);

struct PairResult {
  std::uint32_t i = 0;  // the sequences, numbered from 0, i < j
  std::uint32_t j = 0;
  SiteCounts counts;
  PairStatus status = PairStatus::kOk;
  // The program's figures from the counts as doubles, as peltrix computes
  // them (meaningful as the status says).
  analysis::DistanceEstimate estimate;
  long double percent_difference = 0;
  // The lengths of the pair's closed gap runs, in the order they closed:
  // [runs_begin, runs_begin + counts.gap_runs) of the batch's gap_runs,
  // when the batch carries them.
  std::size_t runs_begin = 0;
};

// Consecutive pairs of the stream.
struct PairBatch {
  std::span<const PairResult> pairs;
  // Empty unless the lengths of the gap runs were asked for.
  std::span<const std::int64_t> gap_runs;
};

// The figures of a pair worked out besides its counts and status: every
// one, or those of a distance matrix alone (A, B and K; the standard errors
// and the percentage difference stay not-a-number), for the pairs an
// output does not write in full.
struct FigureChoice {
  // False: the distances alone for every pair.
  bool all = true;
  // With `all`: every figure only for the pairs of status ok with K at or
  // below this, the distances alone for the others.
  std::optional<double> all_up_to;
};

// The result of pair (i, j) from its counts: the estimate and percentage
// difference of the program on the counts as doubles (as `figures` asks),
// and the status, a pair of fewer than `min_sites` sites (but at least one)
// being few_sites. The figures worked out do not depend on `figures`.
PairResult MakePairResult(std::uint32_t i, std::uint32_t j,
                          const SiteCounts& counts, std::uint64_t min_sites,
                          const FigureChoice& figures = {});

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_PAIRS_PAIR_RESULTS_H_
