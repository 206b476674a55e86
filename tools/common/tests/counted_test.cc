/*
 * Checks that Counted puts the number before the noun and adds an "s" for each tested count but 1,
 * from zero to the largest 64-bit value.
 */
#include "common/counted.h"

#include "gtest/gtest.h"

namespace peltrix::tools {
namespace {

TEST(Counted, OneNamesOneThingAnyOtherCountSeveral) {
  const struct {
    std::uint64_t count;
    const char* text;
  } cases[] = {
      {0, "0 positions"},
      {1, "1 position"},
      {2, "2 positions"},
      {11, "11 positions"},
      {17999, "17999 positions"},
      {18446744073709551615u, "18446744073709551615 positions"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Counted(c.count, "position"), c.text);
  }
}

}  // namespace
}  // namespace peltrix::tools
