/*
 * Checks which columns a ColumnSet counts once its window, the gap columns and a keep list have
 * been applied, and which blocks the window spans.
 */
#include "distances/kernel/column_set.h"

#include <cstddef>
#include <vector>

#include "distances/kernel/site_planes.h"
#include "gtest/gtest.h"

namespace peltrix::dist {
namespace {

TEST(ColumnSet, WindowStopsAtTheLengthAndMayBeEmpty) {
  struct Case {
    std::size_t length, begin, end, count, first_block, blocks;
  };
  // Blocks are of 256 columns: 511 to 513 holds columns 511 and 512, the last of block 1 and the
  // first of block 2. An empty window reports first block 0 and no blocks.
  const Case cases[] = {
      {1000, 0, 1000, 1000, 0, 4},  {1000, 3, 700, 697, 0, 3},
      {1000, 300, 5000, 700, 1, 3}, {1000, 256, 512, 256, 1, 1},
      {1000, 511, 513, 2, 1, 2},    {1000, 7, 7, 0, 0, 0},
      {1000, 9, 2, 0, 0, 0},        {1000, 1000, 1001, 0, 0, 0},
      {0, 0, 10, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.length << " [" << c.begin << ", " << c.end << ")");
    const ColumnSet columns(c.length, c.begin, c.end);
    EXPECT_EQ(columns.Count(), c.count);
    EXPECT_EQ(columns.first_block(), c.first_block);
    EXPECT_EQ(columns.block_count(), c.blocks);
  }
}

TEST(ColumnSet, DropsGapColumnsOfAnySequenceAndUnkeptColumns) {
  constexpr std::size_t kLength = 600;
  std::vector<unsigned char> first(kLength, 1);
  std::vector<unsigned char> second(kLength, 3);
  first[10] = 5;
  second[300] = 5;
  second[301] = 5;
  first[599] = 5;
  second[20] = 6;  // not a gap
  SitePlanes planes(kLength);
  ASSERT_TRUE(planes.Append(first));
  ASSERT_TRUE(planes.Append(second));
  EXPECT_FALSE(planes.Append(std::vector<unsigned char>(kLength - 1, 1)));
  EXPECT_EQ(planes.size(), 2u);

  ColumnSet columns(kLength, 5, 590);
  ASSERT_TRUE(columns.DropGapColumns(planes));
  // Columns 10, 300 and 301 go; the gap at 599 lies outside the window.
  EXPECT_EQ(columns.Count(), 585u - 3);

  // The flags go by column of the whole length, not of the window, and columns past their end are
  // dropped: 5 to 499 are 495, less the three gaps and column 6.
  std::vector<unsigned char> kept(500, 1);
  kept[6] = 0;
  columns.KeepOnly(kept);
  EXPECT_EQ(columns.Count(), 495u - 3 - 1);
}

}  // namespace
}  // namespace peltrix::dist
