/*
 * Checks how BlockPlan cuts the pairs of a run, or of one part of it, into blocks, and where
 * BlockRows puts its row cuts. ExpectTiles walks a plan from its first block to its last and
 * serves both BlockPlan tests. The first of them also looks up the blocks of a part among those of
 * the whole run; the other, at a million sequences, walks a small part only.
 */
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "distances/kernel/pair_kernel.h"
#include "distances/kernel/pair_order.h"
#include "distances/pairs/pair_engine.h"
#include "distances/shards/shard_plan.h"
#include "gtest/gtest.h"

namespace peltrix::dist {
namespace {

// The blocks of `plan` cover `part` in order, each of 1 to `most_pairs`
// pairs, and a block given as rows holds just those rows' pairs.
void ExpectTiles(const BlockPlan& plan, std::size_t n, const PairRange& part,
                 std::uint64_t most_pairs) {
  // Where the next block must begin. Starting at the part's begin and ending at its end, it rules
  // out gaps and overlaps.
  std::uint64_t at = part.begin;
  for (std::size_t b = 0; b < plan.size(); ++b) {
    const RunBlock block = plan[b];
    ASSERT_EQ(block.pairs.begin, at) << "block " << b;
    // Only a whole run without pairs has a block of none.
    if (part.size() > 0 || plan.size() > 1) {
      ASSERT_GT(block.pairs.size(), 0u) << "block " << b;
    }
    // A block given as rows is held to the exact pairs of its rows and not to most_pairs.
    if (block.row_begin < block.row_end) {
      EXPECT_EQ(block.pairs.begin, PairsBeforeRow(n, block.row_begin));
      EXPECT_EQ(block.pairs.size(),
                PairsInRows(n, block.row_begin, block.row_end));
    } else {
      EXPECT_LE(block.pairs.size(), most_pairs) << "block " << b;
    }
    at = block.pairs.end;
  }
  EXPECT_EQ(at, part.end);
}

TEST(BlockPlan, CutsTheRunIntoBlocksAndAPartAlongTheSameCuts) {
  struct Case {
    std::size_t n;
    unsigned threads;
    std::uint64_t most_pairs;
  };
  const Case cases[] = {{0, 1, 5},      {1, 4, 5},        {2, 1, 1},
                        {45, 1, 7},     {45, 7, 300},     {300, 2, 44},
                        {700, 3, 1000}, {3000, 15, 4096}, {3000, 1, 1u << 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + ", " + std::to_string(c.threads) +
                 " threads, " + std::to_string(c.most_pairs) + " pairs");
    const std::uint64_t total = PairCount(c.n);
    const BlockPlan whole(c.n, c.threads, c.most_pairs);
    EXPECT_GE(whole.size(), 1u);
    ExpectTiles(whole, c.n, PairRange{0, total}, c.most_pairs);
    std::map<std::uint64_t, PairRange> whole_blocks;
    for (std::size_t b = 0; b < whole.size(); ++b)
      whole_blocks[whole[b].pairs.begin] = whole[b].pairs;
    // Forty-five sequences have 990 pairs, so with 1000 parts some parts of the smaller runs have
    // to be empty.
    for (const std::uint64_t parts : {1u, 3u, 16u, 1000u}) {
      for (std::uint64_t k = 1; k <= parts; ++k) {
        const PairRange part = PartPairs(total, ShardSpec{k, parts});
        const BlockPlan plan(c.n, c.threads, c.most_pairs, part);
        ExpectTiles(plan, c.n, part, c.most_pairs);
        // Inside a part the blocks are those of the whole run.
        for (std::size_t b = 1; b + 1 < plan.size(); ++b) {
          // The first and last block are left out, since the part may begin or end within a block
          // of the whole run.
          const auto found = whole_blocks.find(plan[b].pairs.begin);
          ASSERT_NE(found, whole_blocks.end());
          EXPECT_EQ(found->second, plan[b].pairs);
        }
      }
    }
  }
}

TEST(BlockRows, RowBlocksComeARowStepAtATime) {
  for (const std::size_t step : {std::size_t{1}, kLineRowStep, kTileRows}) {
    for (const std::size_t n : {0u, 1u, 2u, 33u, 700u, 5000u}) {
      const std::vector<std::size_t> rows = BlockRows(n, 15, step);
      ASSERT_GE(rows.size(), 2u);
      EXPECT_EQ(rows.front(), 0u);
      EXPECT_EQ(rows.back(), n);
      // The last cut is n itself, a multiple of step or not, and for n 0 it equals the first, so
      // only the cuts between are tested.
      for (std::size_t r = 1; r + 1 < rows.size(); ++r) {
        EXPECT_GT(rows[r], rows[r - 1]) << "step " << step << ", n " << n;
        EXPECT_EQ(rows[r] % step, 0u) << "step " << step << ", n " << n;
      }
    }
  }
}

TEST(BlockPlan, AMillionSequencesArePlannedWithoutListingTheirBlocks) {
  const std::size_t n = 1000000;
  const std::uint64_t total = PairCount(n);
  const BlockPlan whole(n, 15, kMostBlockPairs);
  EXPECT_GE(whole.size(), total / kMostBlockPairs);
  EXPECT_EQ(whole[0].pairs.begin, 0u);
  EXPECT_EQ(whole[whole.size() - 1].pairs.end, total);
  // One part in 20000 is about 25 million pairs, few enough to walk block by block.
  const PairRange part = PartPairs(total, ShardSpec{777, 20000});
  const BlockPlan plan(n, 15, kMostBlockPairs, part);
  ExpectTiles(plan, n, part, kMostBlockPairs);
}

}  // namespace
}  // namespace peltrix::dist
