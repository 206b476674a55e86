/*
 * Checks how sequence names become the name fields of a PHYLIP matrix. MakeNameFields cuts and
 * pads names, keeps them whole under relaxed rules or replaces them by numbers from NumberedName,
 * and refuses names that would be equal, empty or hold a blank where the rules forbid it.
 * NamesTable and DescribeSequence must show control bytes the same way as the fields do. The last
 * test follows such bytes from a matrix file through ParseMatFile and FormatPhylip.
 */
#include "phylip/phylip_names.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "phylip/phylip_matrix.h"

namespace peltrix::phylip {
namespace {

using namespace std::string_literals;

TEST(NumberedName, IsAsWideAsTheLargestNumberAndTwoDigitsAtLeast) {
  // The width comes from the count, not from the number, so names of one matrix are equally long:
  // 1 of 99 is S01, but 1 of 100 is S001. Nine digits and the S just fill a 10-character field.
  const struct {
    std::size_t number;
    std::size_t count;
    const char* name;
  } cases[] = {
      {1, 1, "S01"},       {9, 21, "S09"},
      {21, 21, "S21"},     {1, 99, "S01"},
      {1, 100, "S001"},    {100, 100, "S100"},
      {42, 5000, "S0042"}, {1, 999999999, "S000000001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberedName(c.number, c.count), c.name)
        << c.number << " of " << c.count;
  }
}

TEST(MakeNameFields, WritesControlBytesAsQuestionMarks) {
  // The s suffix keeps the zero byte; a plain literal would end the name at "zero".
  const std::vector<std::string> names = {"a\x1b[2Jb"s, "zero\0byte"s,
                                          "tab\there"s};
  std::vector<std::string> fields;
  NameProblem problem;
  ASSERT_TRUE(MakeNameFields(names, {}, fields, problem)) << problem.reason;
  EXPECT_EQ(fields, (std::vector<std::string>{"a?[2Jb    ", "zero?byte ",
                                              "tab?here  "}));
  ASSERT_TRUE(MakeNameFields(names, {.relaxed_names = true}, fields, problem))
      << problem.reason;
  // Relaxed fields are padded to the longest name, 9 characters here. The tab has become a
  // question mark and does not count as a blank.
  EXPECT_EQ(fields,
            (std::vector<std::string>{"a?[2Jb   ", "zero?byte", "tab?here "}));
  // A raw tab in a name would add a column to its row.
  EXPECT_EQ(NamesTable(names), "S01\ta?[2Jb\nS02\tzero?byte\nS03\ttab?here\n");
  EXPECT_EQ(DescribeSequence(2, names[1]), "sequence 2 (\"zero?byte\")");
}

TEST(MakeNameFields, NumberedNamesStandForEveryName) {
  // Equal names are no obstacle once numbered, and 120 of them need three digits.
  const std::vector<std::string> names(120, "same");
  std::vector<std::string> fields;
  NameProblem problem;
  ASSERT_TRUE(MakeNameFields(names, {.number_names = true}, fields, problem));
  ASSERT_EQ(fields.size(), 120u);
  EXPECT_EQ(fields.front(), "S001      ");
  EXPECT_EQ(fields.back(), "S120      ");
}

TEST(MakeNameFields, RefusesNamesTreeProgramsCannotTellApart) {
  // The sequence is counted from 1 and is the later one of a clashing pair. Names equal in full
  // and names equal only after cutting get different reasons, because relaxed names help only the
  // latter.
  const struct {
    std::vector<std::string> names;
    NameRules rules;
    std::size_t sequence;
    const char* reason;
  } cases[] = {
      {{"a", "b", "a"},
       {},
       3,
       "sequence 1 (\"a\") and sequence 3 (\"a\") have the same name; tree "
       "programs need distinct names (--number-names writes S01, S02, ... "
       "instead, and --names-table FILE the table of the full names)"},
      // Equal once written.
      {{"x\x07", "x\x1b"},
       {.relaxed_names = true},
       2,
       "sequence 1 (\"x?\") and sequence 2 (\"x?\") have the same name"},
      {{"Specimen_01", "Specimen_02"},
       {},
       2,
       "sequence 1 (\"Specimen_01\") and sequence 2 (\"Specimen_02\") both "
       "become \"Specimen_0\" when cut to 10 characters; rename them, or "
       "use --number-names (S01, S02, ... for programs that read "
       "10-character names, such as PHYLIP's neighbor; --names-table FILE "
       "keeps the full names) or --relaxed-names (for programs that read "
       "relaxed names)"},
      {{"a", ""},
       {.relaxed_names = true},
       2,
       "sequence 2 has an empty name, which relaxed names cannot write"},
      {{"a b"},
       {.relaxed_names = true},
       1,
       "the name of sequence 1 (\"a b\") holds a blank, which relaxed names "
       "cannot write; leave out --relaxed-names"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    std::vector<std::string> fields;
    NameProblem problem;
    EXPECT_FALSE(MakeNameFields(c.names, c.rules, fields, problem));
    EXPECT_EQ(problem.sequence, c.sequence);
    // The reason has to begin with the expected text; a case may leave out the end of it.
    EXPECT_EQ(problem.reason.substr(0, std::string(c.reason).size()), c.reason);
  }
}

TEST(FormatPhylip, WritesNoControlByteOfAMatrixFileName) {
  MatFile mat;
  Problem problem;
  // The s suffix is needed here too, or the matrix text would stop at the zero byte.
  ASSERT_TRUE(
      ParseMatFile("2\r\nnul\0esc\x1b\r\nb\r\n  0.100\r\n"s, mat, problem))
      << problem.reason;
  std::string out;
  ASSERT_TRUE(FormatPhylip(mat, {}, out, problem)) << problem.reason;
  // Both control bytes count as one character each, so the name has 8 and gets two blanks.
  EXPECT_EQ(out,
            "    2\n"
            "nul?esc?     0.000   0.100\n"
            "b            0.100   0.000\n");
}

}  // namespace
}  // namespace peltrix::phylip
