/*
 * Checks how a run is divided: reading the K/N text of --shard, numbering the pairs of n
 * sequences, and cutting those numbers into N parts. PairAt and IndexOfPair must undo each other
 * in the order of two nested loops, and PartPairs must give ranges that join without gaps. Small
 * sizes are checked against plain counting, and the largest ones guard the 64-bit arithmetic.
 */
#include "distances/shards/shard_plan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gtest/gtest.h"

namespace peltrix::dist {
namespace {

TEST(ShardSpecParse, TakesKOfNOrTheArrayIndex) {
  struct Case {
    std::string_view text;
    // Stands for the value of SLURM_ARRAY_TASK_ID, with std::nullopt for an unset variable. It
    // matters only for auto: "8/8" stays part 8 although the index is 5.
    std::optional<std::string_view> index;
    ShardSpec expected;
  };
  const Case cases[] = {
      {"1/1", std::nullopt, {1, 1}},
      {"3/8", std::nullopt, {3, 8}},
      {"8/8", "5", {8, 8}},
      {"auto/8", "5", {5, 8}},
      {"auto/100", "100", {100, 100}},
      {"1000000/1000000", std::nullopt, {kMaxParts, kMaxParts}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    ShardSpec part_of;
    EXPECT_EQ(ParseShardSpec(c.text, c.index, part_of), std::nullopt);
    EXPECT_EQ(part_of, c.expected);
  }
}

TEST(ShardSpecParse, RefusesWhatIsNoPartOfN) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> index;
    std::string message;
  };
  const Case cases[] = {
      {"3", std::nullopt, "--shard 3: expected K/N or auto/N"},
      {"0/8", std::nullopt,
       "--shard 0/8: K must be a whole number from 1 to 8, or auto"},
      {"9/8", std::nullopt,
       "--shard 9/8: K must be a whole number from 1 to 8, or auto"},
      {"+1/8", std::nullopt,
       "--shard +1/8: K must be a whole number from 1 to 8, or auto"},
      {"1/0", std::nullopt,
       "--shard 1/0: N must be a whole number from 1 to 1000000"},
      {"1/1000001", std::nullopt,
       "--shard 1/1000001: N must be a whole number from 1 to 1000000"},
      {"1/4294967295", std::nullopt,
       "--shard 1/4294967295: N must be a whole number from 1 to 1000000"},
      {"1/8x", std::nullopt,
       "--shard 1/8x: N must be a whole number from 1 to 1000000"},
      {"auto/8", std::nullopt,
       "--shard auto/8: SLURM_ARRAY_TASK_ID is not set (auto takes the part "
       "from a Slurm job array: sbatch --array=1-8)"},
      {"auto/8", "0",
       "--shard auto/8: SLURM_ARRAY_TASK_ID is \"0\", not a part from 1 to 8 "
       "(submit the array as --array=1-8)"},
      {"auto/8", "9",
       "--shard auto/8: SLURM_ARRAY_TASK_ID is \"9\", not a part from 1 to 8 "
       "(submit the array as --array=1-8)"},
      {"auto/8", "",
       "--shard auto/8: SLURM_ARRAY_TASK_ID is \"\", not a part from 1 to 8 "
       "(submit the array as --array=1-8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // Starts from a valid part so that the last check can show that a refused text leaves the
    // result as it was.
    ShardSpec part_of{2, 3};
    EXPECT_EQ(ParseShardSpec(c.text, c.index, part_of), c.message);
    EXPECT_EQ(part_of, (ShardSpec{2, 3}));
  }
}

TEST(PairIndexes, NumberThePairsInTheOrderOfAWholeRun) {
  for (std::uint64_t n : {2, 3, 7, 50}) {
    SCOPED_TRACE(n);
    std::uint64_t index = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      // The index moves on with j, row by row. For n = 3 the pairs (0, 1), (0, 2) and (1, 2) get
      // 0, 1 and 2.
      for (std::uint64_t j = i + 1; j < n; ++j, ++index) {
        ASSERT_EQ(PairAt(n, index), (PairIndex{i, j}));
        ASSERT_EQ(IndexOfPair(n, i, j), index);
      }
    }
    EXPECT_EQ(PairCount(n), index);
  }
  EXPECT_EQ(PairCount(0), 0u);
  EXPECT_EQ(PairCount(1), 0u);
  // The largest alignment: its last pair still has an exact index.
  const std::uint64_t n = 0xffffffffu;
  // Here n - 1 is even, so halving it first is exact. The count is just below 2^63, far past 2^53,
  // where a double no longer holds every whole number.
  EXPECT_EQ(PairCount(n), n * ((n - 1) / 2));
  EXPECT_EQ(PairAt(n, PairCount(n) - 1), (PairIndex{n - 2, n - 1}));
  EXPECT_EQ(PairAt(n, 0), (PairIndex{0, 1}));
  // The first row holds n - 1 pairs, numbered 0 to n - 2, so index n - 1 opens the second row.
  EXPECT_EQ(PairAt(n, n - 1), (PairIndex{1, 2}));
}

TEST(PartPairs, CutsThePairsIntoContiguousPartsWithinOnePair) {
  for (std::uint64_t pairs : {0, 1, 6, 21, 12497500}) {
    for (std::uint64_t parts : {1, 2, 7, 8, 22, 100, 12497501}) {
      SCOPED_TRACE(std::to_string(pairs) + " pairs in " +
                   std::to_string(parts) + " parts");
      std::uint64_t next = 0;
      std::uint64_t smallest = pairs;
      std::uint64_t largest = 0;
      // The parts of a large count are checked at their ends and middle.
      for (std::uint64_t part = 1; part <= parts;
           part = parts > 1000 && part == 10 ? parts - 10 : part + 1) {
        // Above 1000 parts the loop takes parts 1 to 10 and then jumps to the last eleven.
        const PairRange range = PartPairs(pairs, ShardSpec{part, parts});
        if (part == 1) {
          EXPECT_EQ(range.begin, 0u);
        }
        if (part == parts) {
          EXPECT_EQ(range.end, pairs);
        }
        // Neighbours can be compared only when no part is skipped.
        if (parts <= 1000) {
          ASSERT_EQ(range.begin, next);
          next = range.end;
        }
        // Comes before size(), since the bounds are unsigned and a reversed range would not show
        // as a negative size.
        ASSERT_LE(range.begin, range.end);
        smallest = std::min(smallest, range.size());
        largest = std::max(largest, range.size());
      }
      if (parts <= 1000) {
        EXPECT_EQ(next, pairs);
      }
      // For example, 21 pairs in 8 parts make parts of 2 or 3 pairs.
      EXPECT_LE(largest - smallest, 1u);
    }
  }
}

TEST(PartPairs, HugeCountsDoNotOverflow) {
  // Nearly 2^63 pairs times a million parts would not fit in 64 bits, so a plain product before
  // the division would wrap.
  const std::uint64_t pairs = PairCount(0xffffffffu);
  const ShardSpec last{kMaxParts, kMaxParts};
  EXPECT_EQ(PartPairs(pairs, last).end, pairs);
  const PairRange middle =
      PartPairs(pairs, ShardSpec{kMaxParts / 2, kMaxParts});
  // The average part has 9223372030412.32 pairs, so a part has that number rounded down or up.
  // This one is rounded down.
  EXPECT_EQ(middle.size(), pairs / kMaxParts);
  EXPECT_EQ(PartPairs(pairs, ShardSpec{kMaxParts / 2 + 1, kMaxParts}).begin,
            middle.end);
}

}  // namespace
}  // namespace peltrix::dist
