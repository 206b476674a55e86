#include "pack/fasta.h"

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

// The last line has no newline and still counts. An empty name passes at this stage because
// CheckAlignment is the step that refuses it.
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
      {">a\nACGT 4\n", 2,
       "column 6 holds '4', which is not a sequence character: a sequence "
       "holds letters and - . ? ~ * only"},
      {">a\nAC\n>b\n\tAC_G\n", 4, "column 4 holds '_'"},
      {">a\nAC\n>p53\nAC\nmEEP\n", 5,
       "sequence 2 (\"p53\") holds 'E' in column 2, a letter that is no "
       "nucleotide code: is this a protein alignment?"},
      {">a\nACGTZ\n", 2, "holds 'Z' in column 5"},
      {">a\nAC\rGT\n", 2, "column 3 holds the byte 0x0D"},
      {">" + std::string(4096, 'n') + "\nAC\n", 1,
       "this header line is longer than 4096 bytes, the longest read"},
      {">a\n" + std::string(17999, 'A') + "\n>b\n" + std::string(17000, 'C') +
           "\n" + std::string(1000, 'C') + "\n",
       3,
       "sequence 2 (\"b\") has more than 17999 positions; peltrix compares "
       "at most 17999 (--columns FROM-TO packs a window"},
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

TEST(ParseFasta, StopsAtTheRecordPastTheLimit) {
  std::string text;
  for (int k = 1; k <= kMaxSequences + 1; ++k) {
    text += ">s" + std::to_string(k) + "\nAC\n";
  }
  // Nothing after the header of one too many is read.
  text += std::string("\x01", 1);
  std::vector<FastaRecord> records;
  Problem problem;
  EXPECT_FALSE(ParseFasta(text, records, problem));
  EXPECT_EQ(problem.line, 2 * kMaxSequences + 1);
  EXPECT_EQ(problem.reason,
            "sequence 22 (\"s22\") is one too many: peltrix loads at most 21 "
            "sequences; peltrix-dist compares alignments of any size");
  // The 21 records before the refused one stay in the caller's vector.
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kMaxSequences));
}

// Reads `text` in pieces of `piece` bytes with a window of columns.
bool ReadWindow(const std::string& text, ColumnWindow window,
                std::vector<FastaRecord>& records, Problem& problem,
                std::size_t piece = 3) {
  // Pieces of three bytes split headers, line ends and sequences between Take calls. For example
  // ">a\r\n" arrives as ">a\r" and then "\n", so the reader has to carry its state from one call
  // to the next.
  FastaReader reader({window});
  for (std::size_t at = 0; at < text.size(); at += piece) {
    if (!reader.Take(std::string_view(text).substr(at, piece), problem)) {
      return false;
    }
  }
  return reader.Finish(records, problem);
}

// Both sequences have 20002 positions, more than 17999, and pass because the limit applies to the
// window. Columns 19999 to 20002 are the last two of the 20000 equal letters and the two letters
// after them; the newline and blank inside the second sequence take up no column.
TEST(FastaReader, KeepsTheWindowOfLongerSequences) {
  const std::string long_a = std::string(20000, 'A') + "CG";
  const std::string long_b = std::string(20000, 'T') + "\n ga";
  std::vector<FastaRecord> records;
  Problem problem;
  ASSERT_TRUE(ReadWindow(">a\r\n" + long_a + "\r\n>b\n" + long_b + "\n",
                         {19999, 20002}, records, problem))
      << problem.reason;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].bases, "AACG");
  EXPECT_EQ(records[1].bases, "TTga");
  EXPECT_EQ(records[1].header_line, 3);
}

TEST(FastaReader, WindowRefusals) {
  const struct {
    std::string text;
    ColumnWindow window;
    int line;
    const char* reason_part;
  } cases[] = {
      {">a\nACGT\n>b\nACG\n",
       {1, 2},
       3,
       "sequence 2 (\"b\") has 3 positions, but sequence 1 (\"a\") has 4; the "
       "sequences of an alignment must all have the same length"},
      {">a\nACGT\n>b\n\n>c\nACGT\n", {1, 2}, 3, "sequence 2 (\"b\") is empty"},
      {">a\nACGT\n>b\nACGT\n",
       {3, 5},
       0,
       "the columns 3-5 reach beyond the sequences, which have 4 positions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<FastaRecord> records;
    Problem problem;
    EXPECT_FALSE(ReadWindow(c.text, c.window, records, problem));
    EXPECT_EQ(problem.line, c.line);
    EXPECT_NE(problem.reason.find(c.reason_part), std::string::npos)
        << problem.reason;
  }
}

}  // namespace
}  // namespace peltrix::pack
