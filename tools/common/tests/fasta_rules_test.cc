/*
 * Checks the rules for reading FASTA text byte by byte and the wording of refusals. The table that
 * sorts bytes into classes is compared, for every byte value, with the same rules written out as
 * conditions, and the small predicates are held to that class. The rest compares whole messages
 * and the trimming of names; columns and sequences are counted from 1 in them.
 */
#include "common/fasta_rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace peltrix::tools {
namespace {

TEST(FastaRules, ClassifiesEveryByte) {
  const std::string_view marks = "-.?~*";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto c = static_cast<unsigned char>(b);
    // The order of the tests matters: line feed, return and tab lie below 32 and must be sorted
    // out before the control bytes. Bytes above 127 are settled before std::isalpha, whose answer
    // for them depends on the locale. What no test catches, such as digits and '#', stays kOther.
    FastaByte expected = FastaByte::kOther;
    if (c == '\n') {
      expected = FastaByte::kLineFeed;
    } else if (c == '\r') {
      expected = FastaByte::kReturn;
    } else if (c == ' ' || c == '\t') {
      expected = FastaByte::kBlank;
    } else if (c < 32 || c == 127) {
      expected = FastaByte::kControl;
    } else if (c > 127) {
      expected = FastaByte::kHigh;
    } else if (std::isalpha(c) != 0 &&
               std::string_view("EFIJLOPQZ")
                       .find(static_cast<char>(std::toupper(c))) !=
                   std::string_view::npos) {
      // Nine letters in two cases make 18 byte values here; the other 34 letters and the five
      // marks are sequence characters.
      expected = FastaByte::kProtein;
    } else if (std::isalpha(c) != 0 ||
               marks.find(static_cast<char>(c)) != std::string_view::npos) {
      expected = FastaByte::kSequence;
    } else if (c == '>') {
      expected = FastaByte::kHeaderMark;
    }
    EXPECT_EQ(kFastaBytes[c], expected);
    EXPECT_EQ(IsSequenceCharacter(c), expected == FastaByte::kSequence);
    EXPECT_EQ(IsProteinLetter(c), expected == FastaByte::kProtein);
    // Line feed and return have classes of their own but are control bytes too; the tab is not,
    // being a blank.
    EXPECT_EQ(IsControl(c), expected == FastaByte::kControl ||
                                expected == FastaByte::kLineFeed ||
                                expected == FastaByte::kReturn);
  }
}

TEST(FastaRules, NamesTheByteAndColumnOfAFault) {
  const struct {
    unsigned char byte;
    const char* reason;
  } cases[] = {
      {0x00, "column 7 holds the byte 0x00: this is not a FASTA text file"},
      {'\r', "column 7 holds the byte 0x0D: this is not a FASTA text file"},
      {0x7F, "column 7 holds the byte 0x7F: this is not a FASTA text file"},
      {0xC3, "column 7 holds the byte 0xC3, which is not a sequence character"},
      {'>',
       "column 7 holds a '>' inside a sequence line; a header must begin "
       "with '>' in column 1"},
      {'4',
       "column 7 holds '4', which is not a sequence character: a sequence "
       "holds letters and - . ? ~ * only"},
      {'#',
       "column 7 holds '#', which is not a sequence character: a sequence "
       "holds letters and - . ? ~ * only"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SequenceByteReason(7, c.byte), c.reason);
  }
  // The letter is shown as typed, 'q' and not 'Q'.
  EXPECT_EQ(ProteinLetterReason(3, "p53", 7, 'q'),
            "sequence 3 (\"p53\") holds 'q' in column 7, a letter that is no "
            "nucleotide code: is this a protein alignment? Only nucleotide "
            "sequences are compared");
}

// The bound of 8 counts the '>': ">1234567" just fits and ">12345678" is one byte too long.
TEST(FastaRules, FindsTheFirstFaultOfAHeaderLineAsBytesCome) {
  const std::string too_long =
      "this header line is longer than 8 bytes, the "
      "longest read";
  const struct {
    std::string line;
    std::optional<std::string> fault;
  } cases[] = {
      {">a b \xC3\xA9", std::nullopt},
      {">1234567", std::nullopt},
      {">12345678", too_long},
      {">a\x01" + std::string(20, 'x'),
       "column 3 holds the byte 0x01: this is not a FASTA text file"},
      // The control byte at the first column past the bound comes first;
      // one further on comes too late.
      {">1234567\x02",
       "column 9 holds the byte 0x02: this is not a FASTA "
       "text file"},
      {">12345678\x02", too_long},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(HeaderLineFault(c.line, 8), c.fault);
  }
}

TEST(FastaRules, NamesSequencesAsEveryCommandDoes) {
  // Only the blanks at both ends go; the one between "a" and "b" stays.
  EXPECT_EQ(TrimBlanks(" \t a b\t "), "a b");
  EXPECT_EQ(EmptySequenceReason(2, "b"),
            "sequence 2 (\"b\") is empty: it has no position");
  EXPECT_EQ(UnequalLengthReason(3, "c", 5, "a", 4),
            "sequence 3 (\"c\") has 5 positions, but sequence 1 (\"a\") has 4; "
            "the sequences of an alignment must all have the same length");
}

}  // namespace
}  // namespace peltrix::tools
