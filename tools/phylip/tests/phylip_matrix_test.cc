/*
 * Checks the way from matrix text to PHYLIP text. Parsed reads a literal with ParseMatFile, and
 * FormatPhylip turns the result and a set of options into output, or into a Problem with a line
 * and a reason. Accepted inputs are compared with the whole output, so padding and column widths
 * count; refused ones are listed in a table with the expected line and part of the reason.
 */
#include "phylip/phylip_matrix.h"

#include <string>

#include "gtest/gtest.h"

namespace peltrix::phylip {
namespace {

MatFile Parsed(std::string_view text) {
  MatFile mat;
  Problem problem;
  // A literal that does not parse is reported here, but the caller goes on with whatever mat
  // holds, since a function returning a value cannot use ASSERT.
  EXPECT_TRUE(ParseMatFile(text, mat, problem)) << problem.reason;
  return mat;
}

// The rows give the distances to the earlier sequences: 0.023 is the pair 1 and 2, then 200.000 is
// 1 and 3 and 0.105 is 2 and 3.
constexpr std::string_view kThree =
    "3\r\n"
    "alpha\r\n"
    "a much longer name\r\n"
    "c\r\n"
    "  0.023\r\n"
    "200.000  0.105\r\n";

TEST(FormatPhylip, SquareMatrixMirrorsTheLowerTriangle) {
  std::string out;
  Problem problem;
  ASSERT_TRUE(
      FormatPhylip(Parsed(kThree), {.saturated = "19.999"}, out, problem))
      << problem.reason;
  // The 200.000 of sequences 1 and 3 appears as 19.999 in row 1 and again in row 3; the diagonal
  // is added as 0.000.
  EXPECT_EQ(out,
            "    3\n"
            "alpha        0.000   0.023  19.999\n"
            "a much lon   0.023   0.000   0.105\n"
            "c           19.999   0.105   0.000\n");
}

TEST(FormatPhylip, LowerTriangleAndRelaxedNames) {
  std::string out;
  Problem problem;
  const std::string_view text =
      "3\r\nalpha\r\na_much_longer_name\r\nc\r\n  0.023\r\n 10.000  0.105\r\n";
  ASSERT_TRUE(
      FormatPhylip(Parsed(text), {.lower_triangle = true}, out, problem))
      << problem.reason;
  // Row k holds k - 1 numbers, so the first row is the padded name alone.
  EXPECT_EQ(out,
            "    3\n"
            "alpha     \n"
            "a_much_lon   0.023\n"
            "c           10.000   0.105\n");
  // The same out is passed again, so the call must replace its content and not append. Relaxed
  // names are not cut but padded to the longest, here 18 characters.
  ASSERT_TRUE(FormatPhylip(Parsed(text),
                           {.lower_triangle = true, .relaxed_names = true}, out,
                           problem))
      << problem.reason;
  EXPECT_EQ(out,
            "    3\n"
            "alpha             \n"
            "a_much_longer_name   0.023\n"
            "c                   10.000   0.105\n");
}

TEST(FormatPhylip, OneSequence) {
  std::string out;
  Problem problem;
  // A single sequence has no distance rows at all, which leaves only the diagonal.
  ASSERT_TRUE(FormatPhylip(Parsed("1\r\nsolo\r\n"), {}, out, problem));
  EXPECT_EQ(out, "    1\nsolo         0.000\n");
}

TEST(FormatPhylip, RefusesWhatTreeProgramsCannotRead) {
  const struct {
    std::string text;
    PhylipOptions options;
    int line;
    const char* reason_part;
  } cases[] = {
      {"3\r\na\r\nb\r\nc\r\n  0.100\r\n  0.200    NAN\r\n",
       {},
       6,
       "the distance of sequence 2 (\"b\") and sequence 3 (\"c\") is NAN"},
      {"2\r\na\r\nb\r\n    INF\r\n",
       {},
       4,
       "sequence 1 (\"a\") and sequence 2 (\"b\") is infinite"},
      {"3\r\nSpecimen_01\r\nb\r\nSpecimen_02\r\n  0.100\r\n  0.200  0.300\r\n",
       {},
       4,
       "sequence 1 (\"Specimen_01\") and sequence 3 (\"Specimen_02\") both "
       "become \"Specimen_0\" when cut to 10 characters"},
      {"2\r\nab\r\nab \r\n  0.100\r\n", {}, 3, "both become \"ab        \""},
      {"3\r\na\r\nx\r\nx\r\n  0.100\r\n  0.200  0.300\r\n",
       {.relaxed_names = true},
       4,
       "sequence 2 (\"x\") and sequence 3 (\"x\") have the same name"},
      {"2\r\na\r\nb c\r\n  0.100\r\n",
       {.relaxed_names = true},
       3,
       "holds a blank"},
      {"2\r\n\r\nb\r\n  0.100\r\n",
       {.relaxed_names = true},
       2,
       "sequence 1 has an empty name"},
      {"3\r\na\r\nb\r\nc\r\n  0.100\r\n  0.200200.000\r\n",
       {},
       6,
       "the distance of sequence 2 (\"b\") and sequence 3 (\"c\") is "
       "200.000, which peltrix writes for a saturated pair (too different "
       "for the estimate): give --saturated VALUE to write VALUE in its "
       "place"},
      {"3\r\nSpecimen_01\r\nb\r\nSpecimen_02\r\n  0.100\r\n  0.200  0.300\r\n",
       {},
       4,
       "rename them, or use --number-names (S01, S02, ... for programs that "
       "read 10-character names, such as PHYLIP's neighbor; --names-table "
       "FILE keeps the full names) or --relaxed-names (for programs that "
       "read relaxed names)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    Problem problem;
    EXPECT_FALSE(FormatPhylip(Parsed(c.text), c.options, out, problem));
    EXPECT_EQ(problem.line, c.line);
    EXPECT_NE(problem.reason.find(c.reason_part), std::string::npos)
        << problem.reason;
  }
}

// Only a clash after cutting is refused: Specimen_01 becomes Specimen_0, while Specimen_1 has
// exactly 10 characters and stays whole.
TEST(FormatPhylip, LongNamesThatStayDistinctAreAccepted) {
  std::string out;
  Problem problem;
  const std::string_view text = "2\r\nSpecimen_01\r\nSpecimen_1\r\n  0.100\r\n";
  ASSERT_TRUE(FormatPhylip(Parsed(text), {}, out, problem)) << problem.reason;
  EXPECT_EQ(out,
            "    2\n"
            "Specimen_0   0.000   0.100\n"
            "Specimen_1   0.100   0.000\n");
}

// Specimen_01 occurs twice, which strict names refuse, and "Specimen 02" holds a blank, which
// relaxed names refuse.
TEST(FormatPhylip, NumberedNamesStandForAnyNames) {
  // Names that strict and relaxed names both refuse.
  const std::string_view text =
      "3\r\nSpecimen_01\r\nSpecimen 02\r\nSpecimen_01\r\n  0.100\r\n"
      "  0.200  0.300\r\n";
  std::string out;
  Problem problem;
  ASSERT_TRUE(FormatPhylip(Parsed(text), {.number_names = true}, out, problem))
      << problem.reason;
  EXPECT_EQ(out,
            "    3\n"
            "S01          0.000   0.100   0.200\n"
            "S02          0.100   0.000   0.300\n"
            "S03          0.200   0.300   0.000\n");
  // The table keeps the blank and the repeated name, as the tab and the number tell the rows
  // apart.
  EXPECT_EQ(NamesTable(Parsed(text).names),
            "S01\tSpecimen_01\nS02\tSpecimen 02\nS03\tSpecimen_01\n");
}

}  // namespace
}  // namespace peltrix::phylip
