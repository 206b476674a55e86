// Checks the estimator itself, not only its layout: pairs evolved under the
// two-parameter model from a common ancestor must give back the transition
// and transversion parts that produced them, with standard errors that
// match the spread over replicates.

#include <gtest/gtest.h>

#include <cstdint>

#include "analysis/distance_estimate.h"
#include "analysis/site_count.h"
#include "support/two_parameter_model.h"

namespace peltrix::analysis {
namespace {

using testing::AddGaps;
using testing::Codes;
using testing::Draws;
using testing::Lineage;
using testing::RandomAncestor;
using testing::Replicates;

constexpr int kSites = 17999;
constexpr int kReplicates = 120;

TEST(DistanceEstimate, RecoversTheTransitionAndTransversionParts) {
  struct Setting {
    double transitions;    // expected transitions per site between the two
    double transversions;  // expected transversions per site
  };
  const Setting settings[] = {
      {0.05, 0.02}, {0.2, 0.1}, {0.02, 0.15}, {0.5, 0.2}};
  std::uint64_t seed = 7001;
  for (const Setting& setting : settings) {
    SCOPED_TRACE(::testing::Message()
                 << "transitions " << setting.transitions << ", transversions "
                 << setting.transversions);
    Draws draws(seed++);
    // Each of the two sequences carries half the divergence from the
    // ancestor.
    Lineage lineage(setting.transitions / 2, setting.transversions / 2, draws);
    Replicates replicates(setting.transitions, setting.transversions);
    GapRunList<std::int16_t> runs;
    runs.reserve(kSites / 2 + 1);
    for (int replicate = 0; replicate < kReplicates; ++replicate) {
      const Codes ancestor = RandomAncestor(kSites, draws);
      Codes first = lineage.Evolve(ancestor);
      Codes second = lineage.Evolve(ancestor);
      AddGaps(first, draws);
      AddGaps(second, draws);
      const PairCounts<std::int16_t> counts =
          CountPair(first, second, 1, kSites, runs);
      ASSERT_GT(counts.Sites, 14000);
      ASSERT_LT(counts.Sites, 17000);
      ASSERT_GT(counts.GapRuns, 100);
      const DistanceEstimate e =
          EstimateFromCounts(counts.TransitionsValue, counts.TransversionsValue,
                             counts.SitesValue);
      // Every replicate lies within five of its reported errors.
      replicates.Add(e);
    }
    replicates.ExpectConsistentWithTruth();
  }
}

}  // namespace
}  // namespace peltrix::analysis
