#ifndef PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_PASS_H_
#define PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_PASS_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "distances/kernel/pair_order.h"
#include "distances/pairs/pair_engine.h"
#include "distances/summary/summary_state.h"

// The pass of a summary over the pairs: every pair counted once, on every
// thread, and taken into a SummaryState; the pairs themselves are never
// kept.
namespace peltrix::dist {

struct SummaryRules {
  std::span<const std::uint32_t> group_of;  // the group of each sequence
  std::uint64_t min_sites = 0;              // as peltrix-dist --min-sites
  // Single linkage of the pairs at K <= this; none when not given.
  std::optional<double> cluster_threshold;
  // The pairs between groups drawn into their histogram: one in this many
  // (a power of two); 0 for DrawOneIn of all the pairs of the run.
  std::uint64_t draw_one_in = 0;
};

// What the counts alone tell of a pair. A pair of at least the sites
// asked for, fewer than 2^21, whose differences keep 2P + Q and 2Q below
// 0.999 (saturation needs 0.9999) is of status ok, and its K is at least
// P + Q, the share of its sites that differ: each logarithm of the
// estimate exceeds its first term, K by (P + Q)^2 / 4 at least, a share
// of 1 / (4 n) of it, far more than the estimate's rounding. Least takes
// the bound lower still by a share of 10^-9.
class ClearPairs {
 public:
  explicit ClearPairs(std::uint64_t min_sites)
      : least_sites_(std::max<std::uint64_t>(min_sites, 1)) {}

  // Whether the pair is of status ok, and Least bounds its K.
  bool Holds(const SiteCounts& c) const {
    return c.sites >= least_sites_ && c.sites < kMostSites &&
           1000 * (2 * c.transitions + c.transversions) < 999 * c.sites &&
           2000 * c.transversions < 999 * c.sites;
  }

  // Below the K of a pair that Holds.
  static double Least(const SiteCounts& c) {
    return static_cast<double>(c.transitions + c.transversions) /
           static_cast<double>(c.sites) * (1 - 1e-9);
  }

 private:
  static constexpr std::uint64_t kMostSites = std::uint64_t{1} << 21;
  std::uint64_t least_sites_;
};

// Counts the pairs `range` of the order of a whole run with the kernel's
// `counter` on `threads` threads (at least 1) and takes those of status ok
// into `state`, which must be EmptySummary(counter.sequences(), with links
// when the rules link) or a state of other pairs of the same sequences.
// The others count in state.left_out. The state is the same for every
// number of threads. `progress` hears the pairs done, on the calling
// thread.
void SummarizePairs(const PairCounter& counter, const SummaryRules& rules,
                    const PairRange& range, unsigned threads,
                    SummaryState& state,
                    const std::function<void(std::uint64_t)>& progress);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_PASS_H_
