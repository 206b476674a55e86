/*
 * Tests ParseMatFile on small files written out as string literals, so that line ends and blanks
 * are visible. The accepting tests look at the names, the text and value of the distances, and the
 * row count; the table of malformed files checks the reported line and a part of the reason. The
 * last test builds a file at the size limits and holds it against both MaxMatFileBytes and the
 * parser.
 */
#include "phylip/mat_file.h"

#include <cmath>
#include <string>

#include "gtest/gtest.h"

namespace peltrix::phylip {
namespace {

// Three sequences as peltrix writes them, with a saturated pair filling its
// whole field and a pair without compared sites.
constexpr std::string_view kThree =
    "3\r\n"
    "alpha\r\n"
    "beta two\r\n"
    "\r\n"
    "  0.023\r\n"
    "200.000    NAN\r\n";

TEST(ParseMatFile, ReadsNamesAndFixedWidthFields) {
  MatFile mat;
  Problem problem;
  ASSERT_TRUE(ParseMatFile(kThree, mat, problem)) << problem.reason;
  ASSERT_EQ(mat.names.size(), 3u);
  EXPECT_EQ(mat.names[1], "beta two");
  // An empty line among the names is a name, not a line to skip, because the count says how many
  // name lines follow.
  EXPECT_EQ(mat.names[2], "");
  ASSERT_EQ(mat.rows.size(), 2u);
  ASSERT_EQ(mat.rows[0].size(), 1u);
  EXPECT_EQ(mat.rows[0][0].text, "0.023");
  EXPECT_EQ(mat.rows[0][0].value, 0.023);
  // The row has no separators: its 14 characters split into "200.000" and "    NAN".
  ASSERT_EQ(mat.rows[1].size(), 2u);
  EXPECT_EQ(mat.rows[1][0].text, "200.000");
  EXPECT_EQ(mat.rows[1][0].value, 200.0);
  EXPECT_EQ(mat.rows[1][1].text, "NAN");
  EXPECT_TRUE(std::isnan(mat.rows[1][1].value));
  EXPECT_EQ(mat.RowLine(3), 6);
}

TEST(ParseMatFile, AcceptsOtherLineEndsAndTrailingEmptyLines) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"LF only", "2\na\nb\n -0.000\n"},
      {"no last line end", "2\r\na\r\nb\r\n -0.000"},
      {"empty lines after", "2\r\na\r\nb\r\n -0.000\r\n\r\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MatFile mat;
    Problem problem;
    ASSERT_TRUE(ParseMatFile(c.text, mat, problem)) << problem.reason;
    ASSERT_EQ(mat.rows.size(), 1u);
    EXPECT_EQ(mat.rows[0][0].text, "-0.000");
    // -0.0 equals 0.0 in a comparison, so only the sign bit shows that the sign was kept.
    EXPECT_TRUE(std::signbit(mat.rows[0][0].value));
  }
}

TEST(ParseMatFile, OneSequenceHasNoRow) {
  MatFile mat;
  Problem problem;
  ASSERT_TRUE(ParseMatFile("1\r\nonly\r\n", mat, problem)) << problem.reason;
  EXPECT_EQ(mat.names.size(), 1u);
  EXPECT_TRUE(mat.rows.empty());
}

TEST(ParseMatFile, MalformedFileNamesTheLine) {
  const struct {
    std::string text;
    int line;
    const char* reason_part;
  } cases[] = {
      {"", 0, "empty"},
      {"x\r\n", 1, "number of sequences, found \"x\""},
      {"0\r\n", 1, "number of sequences"},
      {"-2\r\na\r\n", 1, "number of sequences"},
      {"99999999999\r\n", 1, "number of sequences"},
      {"3\r\na\r\nb\r\n", 4, "ends after 2 of the 3 names"},
      {"3\r\na\r\nb\r\nc\r\n  0.100\r\n", 6,
       "ends before the distances of sequence 3"},
      {"3\r\na\r\nb\r\nc\r\n  0.100\r\n  0.100 0.200\r\n", 6,
       "must hold 2 fields of 7 characters (14 characters), found 13"},
      {"2\r\na\r\nb\r\n0.100\r\n", 4,
       "must hold 1 field of 7 characters (7 characters), found 5"},
      {"1\r\n", 2, "ends after 0 of the 1 name"},
      {"2\r\na\r\nb\r\n  0.1x0\r\n", 4, "field 1 of the row of sequence 2"},
      {"3\r\na\r\nb\r\nc\r\n  0.100\r\n  0.100  1.   \r\n", 6,
       "field 2 of the row of sequence 3, \"  1.   \", is not a distance"},
      {"2\r\na\r\nb\r\n  . 500\r\n", 4, "is not a distance"},
      {"2\r\na\r\nb\r\n       \r\n", 4, "is not a distance"},
      {"2\r\na\r\nb\r\n    nan\r\n", 4, "is not a distance"},
      {"2\r\na\r\nb\r\n +0.100\r\n", 4, "is not a distance"},
      {"2\r\na\r\nb\r\n  0.100\r\n  0.200\r\n", 5, "text after the last row"},
      {"22\r\na\r\n", 1,
       "the first line says 22 sequences; peltrix writes at most 21"},
      {"2\r\na\r\n" + std::string(65, 'n') + "\r\n  0.100\r\n", 3,
       "the name of sequence 2 is 65 bytes long; peltrix writes names of at "
       "most 64 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    MatFile mat;
    Problem problem;
    EXPECT_FALSE(ParseMatFile(c.text, mat, problem));
    EXPECT_EQ(problem.line, c.line);
    // Matching a part of the reason leaves the wording around it free to change.
    EXPECT_NE(problem.reason.find(c.reason_part), std::string::npos)
        << problem.reason;
  }
}

TEST(ParseMatFile, TheLargestFileFitsTheBound) {
  std::string text = "21\r\n";
  for (int k = 1; k <= kMaxMatSequences; ++k) {
    // 62 letters and a two-digit number from 11 to 31 make 21 distinct names of exactly 64 bytes.
    text += std::string(kMaxMatNameBytes - 2, 'n') + std::to_string(10 + k) +
            "\r\n";
  }
  for (int i = 2; i <= kMaxMatSequences; ++i) {
    // 200.000 fills its field, and the rows hold 210 fields in all.
    for (int j = 1; j < i; ++j) text += "200.000";
    text += "\r\n";
  }
  // The empty line uses some of the slack: the text comes to 2902 bytes against a bound of 2912.
  text += "\r\n";
  EXPECT_LE(text.size(), MaxMatFileBytes());
  MatFile mat;
  Problem problem;
  ASSERT_TRUE(ParseMatFile(text, mat, problem)) << problem.reason;
  EXPECT_EQ(mat.names.size(), 21u);
}

}  // namespace
}  // namespace peltrix::phylip
