// The check of the estimator, through peltrix-dist's own counting, at
// 100,000 positions: pairs evolved under the two-parameter model from a
// common ancestor give back the parts that produced them, with standard
// errors that match the spread over replicates.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "distances/kernel/column_set.h"
#include "distances/kernel/pair_kernel.h"
#include "distances/kernel/site_planes.h"
#include "distances/pairs/pair_results.h"
#include "support/two_parameter_model.h"

namespace peltrix::dist {
namespace {

using peltrix::testing::AddGaps;
using peltrix::testing::Codes;
using peltrix::testing::Draws;
using peltrix::testing::Lineage;
using peltrix::testing::RandomAncestor;
using peltrix::testing::Replicates;

constexpr std::size_t kSites = 100000;
constexpr int kReplicates = 120;

TEST(DistStatistics, RecoversTheTransitionAndTransversionParts) {
  struct Setting {
    double transitions;
    double transversions;
  };
  const Setting settings[] = {
      {0.05, 0.02}, {0.2, 0.1}, {0.02, 0.15}, {0.5, 0.2}};
  std::uint64_t seed = 9001;
  for (const Setting& setting : settings) {
    SCOPED_TRACE(::testing::Message()
                 << "transitions " << setting.transitions << ", transversions "
                 << setting.transversions);
    Draws draws(seed++);
    Lineage lineage(setting.transitions / 2, setting.transversions / 2, draws);
    // Replicate r is the pair (2r, 2r + 1).
    SitePlanes planes(kSites);
    planes.Reserve(2 * kReplicates);
    for (int replicate = 0; replicate < kReplicates; ++replicate) {
      const Codes ancestor = RandomAncestor(kSites, draws);
      for (int k = 0; k < 2; ++k) {
        Codes descendant = lineage.Evolve(ancestor);
        AddGaps(descendant, draws);
        ASSERT_TRUE(planes.Append(descendant));
      }
    }
    const ColumnSet columns(kSites, 0, kSites);
    Replicates replicates(setting.transitions, setting.transversions);
    for (std::uint32_t r = 0; r < kReplicates; ++r) {
      SiteCounts counts;
      ASSERT_TRUE(CountRowPairs(planes, columns, 2 * r, 2 * r + 1, 2 * r + 2,
                                std::span(&counts, 1)));
      const PairResult pair = MakePairResult(2 * r, 2 * r + 1, counts, 0);
      ASSERT_EQ(pair.status, PairStatus::kOk);
      ASSERT_GT(counts.sites, 78000u);
      ASSERT_LT(counts.sites, 94000u);
      ASSERT_GT(counts.gap_runs, 600u);
      const analysis::DistanceEstimate& e = pair.estimate;
      replicates.Add(e);
    }
    replicates.ExpectConsistentWithTruth();
  }
}

}  // namespace
}  // namespace peltrix::dist
