// The groups table of a summary: its lines, and every refusal naming the
// line at fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "distances/summary/group_table.h"

namespace peltrix::dist {
namespace {

// Reads small tab-separated tables against one fixed list of five sequences and compares the
// groups, or the exact message, that come back. Sequences are known by their place in this list,
// so the expected group numbers and the "sequence 5" of a message both depend on its order. The
// last test looks for repeated names in a list, with no table involved.
const std::vector<std::string> kNames = {"a1", "b1", "a2", "c1", "b2"};

TEST(ReadGroups, GivesEachSequenceItsGroupInTheOrderTheyFirstCome) {
  const std::string tables[] = {
      "a1\tAlpha\nb1\tBeta\na2\tAlpha\nc1\tGamma\nb2\tBeta\n",
      // A header, another order, CR LF, blank lines, names of no sequence,
      // no line end at the end.
      "name\tspecies\r\n\r\nb2\tBeta\r\nc1\tGamma\nzz\tOmega\n\n"
      "a2\tAlpha\nb1\tBeta\na1\tAlpha",
  };
  for (const std::string& table : tables) {
    SCOPED_TRACE(table);
    Groups groups;
    ASSERT_EQ(ReadGroups(table, "g.tsv", kNames, groups), std::nullopt);
    // Groups are numbered by the order of the sequences, not of the lines: the second table lists
    // Beta first, yet Alpha is 0 because a1 is sequence 0. Omega, held by no sequence, is left
    // out.
    EXPECT_EQ(groups.names,
              (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(groups.of, (std::vector<std::uint32_t>{0, 1, 0, 2, 1}));
  }
}

TEST(ReadGroups, RefusesNamingTheLine) {
  struct Case {
    std::string table;
    std::string message;
  };
  const Case cases[] = {
      {"a1\tAlpha\nb1\tBeta\na2\tAlpha\nc1\tGamma\n",
       "g.tsv: no line for sequence 5 (\"b2\"): every sequence needs its "
       "group"},
      {"a1\tAlpha\nc1\tGamma\n",
       "g.tsv: no line for sequence 2 (\"b1\") nor for 2 more sequences: "
       "every sequence needs its group"},
      {"name\tgroup\na1\tAlpha\nb1\tBeta\na2\tAlpha\nb1\tBeta\n",
       "g.tsv:5: \"b1\" is listed again (first on line 3)"},
      {"a1\tAlpha\nb1\t\n", "g.tsv:2: the group of \"b1\" is empty"},
      {"a1\tAlpha\nb1\n",
       "g.tsv:2: needs two columns, a name and a group, separated by a tab"},
      {"a1\tAlpha\nb1\tBeta\tnote\n",
       "g.tsv:2: has more than two columns (a name and a group)"},
      {"a1\tAlpha\n\tBeta\n", "g.tsv:2: the name is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    Groups groups;
    EXPECT_EQ(ReadGroups(c.table, "g.tsv", kNames, groups), c.message);
  }
}

TEST(RepeatedName, NamesTheFirstTwoSequencesOfOneName) {
  EXPECT_EQ(RepeatedName(kNames), std::nullopt);
  // The repeat of "y" is complete at sequence 4, before that of "x" at 5, so "y" is named although
  // "x" starts earlier.
  const std::vector<std::string> repeated = {"x", "y", "z", "y", "x"};
  EXPECT_EQ(RepeatedName(repeated),
            "sequence 2 (\"y\") and sequence 4 have the same name: a groups "
            "table cannot tell them apart");
}

}  // namespace
}  // namespace peltrix::dist
