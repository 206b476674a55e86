#include "fasta.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace peltrix::pack {
namespace {

TEST(ParseFasta, JoinsSequenceLinesAndNotesHeaderLines) {
  const std::string text =
      "\n"
      ">  first one \t\r\n"
      "ACGT\r\n"
      "ac-t\r\n"
      "\r\n"
      ">second\n"
      "  AC GT\tNN  \n"
      "?.~*\n";
  std::vector<FastaRecord> records;
  Problem problem;
  ASSERT_TRUE(ParseFasta(text, records, problem)) << problem.reason;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "first one");
  EXPECT_EQ(records[0].bases, "ACGTac-t");
  EXPECT_EQ(records[0].header_line, 2);
  EXPECT_EQ(records[1].name, "second");
  EXPECT_EQ(records[1].bases, "ACGTNN?.~*");
  EXPECT_EQ(records[1].header_line, 6);
}

TEST(ParseFasta, KeepsNamesByteForByteAndAllowsEmptyOnes) {
  std::vector<FastaRecord> records;
  Problem problem;
  ASSERT_TRUE(ParseFasta(">M\xC3\xBCller (x)\nA\n>\nC", records, problem));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "M\xC3\xBCller (x)");
  EXPECT_EQ(records[1].name, "");
  EXPECT_EQ(records[1].bases, "C");
}

TEST(ParseFasta, HeaderWithoutSequenceGivesEmptyRecord) {
  std::vector<FastaRecord> records;
  Problem problem;
  ASSERT_TRUE(ParseFasta(">a\n>b\nAC\n", records, problem));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].bases, "");
}

TEST(ParseFasta, RefusesWhatIsNotFastaNamingTheLine) {
  const struct {
    std::string text;
    int line;
    const char* reason_part;
  } cases[] = {
      {"", 0, "no header line"},
      {"\n \t\r\n", 0, "no header line"},
      {"ACGT\n>a\nACGT\n", 1, "not a FASTA file"},
      {"\n\n  >a\nAC\n", 3, "not a FASTA file"},
      {"LOCUS       AJ511877\n", 1, "not a FASTA file"},
      {std::string("\xFD\x02\x00\x04", 4), 1, "0x02"},
      {std::string(">a\0b\nAC\n", 8), 1, "0x00"},
      {">a\nAC\x01GT\n", 2, "column 3 holds the byte 0x01"},
      {">a\nACGT\n\x7F\n", 3, "0x7F"},
      {">a\nAC\xC3\xA9\n", 2, "0xC3, which is not a sequence character"},
      {">a\nACGT\nAC>b\n", 3, "'>' inside a sequence line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<FastaRecord> records;
    Problem problem;
    EXPECT_FALSE(ParseFasta(c.text, records, problem));
    EXPECT_EQ(problem.line, c.line);
    EXPECT_NE(problem.reason.find(c.reason_part), std::string::npos)
        << problem.reason;
  }
}

}  // namespace
}  // namespace peltrix::pack
