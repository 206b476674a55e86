#include "distances/pairs/pair_results.h"

#include <limits>

namespace peltrix::dist {

std::string_view StatusName(PairStatus status) {
  switch (status) {
    case PairStatus::kOk:
      return "ok";
    case PairStatus::kSaturated:
      return "saturated";
    case PairStatus::kNoSites:
      return "no_sites";
    case PairStatus::kFewSites:
      return "few_sites";
  }
  return "ok";
}

namespace {

// The status of `result` from its counts and estimate.
void SetStatus(PairResult& result, std::uint64_t min_sites) {
  if (result.counts.sites == 0) {
    result.status = PairStatus::kNoSites;
  } else if (result.counts.sites < min_sites) {
    result.status = PairStatus::kFewSites;
  } else if (result.estimate.A == 100 && result.estimate.B == 100) {
    // The estimate's mark of saturation: a pair that is not saturated has
    // 1 / w1 below 10^4, so A below 5.
    result.status = PairStatus::kSaturated;
  }
}

}  // namespace

PairResult MakePairResult(std::uint32_t i, std::uint32_t j,
                          const SiteCounts& counts, std::uint64_t min_sites,
                          const FigureChoice& figures) {
  PairResult result;
  result.i = i;
  result.j = j;
  result.counts = counts;
  const auto transitions = static_cast<double>(counts.transitions);
  const auto transversions = static_cast<double>(counts.transversions);
  const auto sites = static_cast<double>(counts.sites);
  bool all = figures.all && !figures.all_up_to;
  result.estimate =
      all ? analysis::EstimateFromCounts(transitions, transversions, sites)
          : analysis::EstimateWithoutErrors(transitions, transversions, sites);
  SetStatus(result, min_sites);
  if (!all && figures.all && result.status == PairStatus::kOk &&
      result.estimate.K <= *figures.all_up_to) {
    // Written in full after all: with the errors (the same A, B and K).
    all = true;
    result.estimate =
        analysis::EstimateFromCounts(transitions, transversions, sites);
  }
  result.percent_difference =
      all ? analysis::PercentDifference(transitions, transversions, sites)
          : std::numeric_limits<long double>::quiet_NaN();
  return result;
}

}  // namespace peltrix::dist
