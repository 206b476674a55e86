// PHYLIP alignments read by ReadAlignment: each layout against the FASTA
// text of the same alignment, and the faults it refuses, by line.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "distances/input/alignment_input.h"
#include "gzip_file.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;
using testing::WriteGzip;

// Each test gets its own fixture object and so its own temporary directory. Within a test the
// cases reuse the name a.phy, each writing over the last one's text.
class PhylipInput : public ::testing::Test {
 protected:
  // Reads `bytes` as the file `name` under the default rule, keeping codes.
  std::optional<std::string> Read(const std::string& name,
                                  std::string_view bytes, Alignment& alignment,
                                  bool gzip = false) {
    const std::string path = dir_.File(name);
    // Gzip data is written under the name it is given, here a.phy with no .gz ending, so the
    // reader has to tell compression from the bytes. EXPECT is used because ASSERT cannot stand in
    // a function that returns a value.
    EXPECT_TRUE(gzip ? WriteGzip(path, bytes) : WriteFileBytes(path, bytes));
    InputRules rules;
    rules.gap_characters.clear();
    // ExpectSameAsFasta and the RNA test compare the codes, so the reader is asked to keep them.
    rules.keep_codes = true;
    // No value means the text was read; otherwise the string is the fault, beginning with the path
    // and line.
    return ReadAlignment(path, rules, alignment);
  }

  // The PHYLIP text reads as the FASTA text does.
  void ExpectSameAsFasta(std::string_view phylip, std::string_view fasta,
                         bool gzip = false) {
    Alignment from_phylip;
    Alignment from_fasta;
    const auto failure = Read("a.phy", phylip, from_phylip, gzip);
    // The message is evaluated only when the comparison fails, which is when `failure` holds a
    // string, so `*failure` is never taken from an empty optional.
    ASSERT_EQ(failure, std::nullopt) << *failure;
    // A failing ASSERT leaves this helper only; the loop in the calling test goes on to its next
    // layout.
    ASSERT_EQ(Read("a.fasta", fasta, from_fasta), std::nullopt);
    EXPECT_EQ(from_phylip.names, from_fasta.names);
    EXPECT_EQ(from_phylip.length, from_fasta.length);
    EXPECT_EQ(from_phylip.codes, from_fasta.codes);
    EXPECT_EQ(from_phylip.gaps, from_fasta.gaps);
    EXPECT_FALSE(from_phylip.from_save_file);
    ASSERT_EQ(from_phylip.planes.size(), from_fasta.planes.size());
  }

  TempDir dir_;
};

// "beta two" holds a blank on purpose: the name survives only if it is taken as a field of ten
// characters. Ended at the first blank, it would be "beta", with "two" counted as sequence.
constexpr std::string_view kFasta =
    ">alpha\nACGTACGTAC\n>beta two\nACGAACGTNN\n>gamma\nAC-TAC?TAC\n";

TEST_F(PhylipInput, ReadsEachLayoutAsTheFastaOfTheSameAlignment) {
  // The interleaved texts cannot pass as sequential ones: after ACGTA, alpha still lacks 5 of its
  // 10 positions, and the next line would continue it with "beta two", whose 'e' is no nucleotide
  // code. The last text splits the rows 3 + 7 instead of 5 + 5 and has no line end after its final
  // line.
  const struct {
    const char* layout;
    std::string_view text;
  } cases[] = {
      {"sequential, a line each",
       "3 10\nalpha     ACGTACGTAC\nbeta two  ACGAACGTNN\ngamma     "
       "AC-TAC?TAC\n"},
      {"sequential over lines, with blanks and blank lines",
       "  3   10  \n\nalpha     ACGTA\nCG TAC\n\nbeta two  \nACGAACGTNN\n"
       "gamma     AC-T\nAC?\nTAC\n\n"},
      {"interleaved, blocks apart",
       "3 10\nalpha     ACGTA\nbeta two  ACGAA\ngamma     AC-TA\n\nCGTAC\n"
       "CGTNN\nC?TAC\n"},
      {"interleaved, blocks together, CR LF line ends",
       "3 10\r\nalpha     ACG\r\nbeta two  ACG\r\ngamma     AC-\r\nTACGTAC\r\n"
       "AACGTNN\r\nTAC?TAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    ExpectSameAsFasta(c.text, kFasta);
  }
}

TEST_F(PhylipInput, ReadsNamesOfTenCharactersAndNamesEndedByABlank) {
  // Names differ from case to case, so each brings its own FASTA text. In the first, columns 1 to
  // 10 are the name and the sequence starts in column 11. In the relaxed ones the name has 13
  // characters; cut at ten it would leave "001" in the sequence, and digits are not sequence
  // characters. Leading blanks, a tab behind the name and blanks inside the sequence are covered
  // too.
  const struct {
    const char* layout;
    std::string_view phylip;
    std::string_view fasta;
  } cases[] = {
      {"ten characters, the sequence right behind",
       "2 6\nabcdefghijACGTAC\nklmnopqrstAC\nGTAA\n",
       ">abcdefghij\nACGTAC\n>klmnopqrst\nACGTAA\n"},
      {"relaxed, sequential",
       "2 6\nsequence_0001 ACGTAC\n  sequence_0002\tAC GT\nAA\n",
       ">sequence_0001\nACGTAC\n>sequence_0002\nACGTAA\n"},
      {"relaxed, interleaved",
       "2 6\nsequence_0001 ACG\nsequence_0002 ACG\nTAC\nTAA\n",
       ">sequence_0001\nACGTAC\n>sequence_0002\nACGTAA\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    ExpectSameAsFasta(c.phylip, c.fasta);
  }
}

TEST_F(PhylipInput, ReadsGzipDataAndUAsTWithRna) {
  ExpectSameAsFasta(
      "3 10\nalpha     ACGTA\nbeta two  ACGAA\ngamma     "
      "AC-TA\n\nCGTAC\nCGTNN\nC?TAC\n",
      kFasta, true);
  const std::string path = dir_.File("rna.phy");
  ASSERT_TRUE(WriteFileBytes(path, "2 4\nalpha     ACGU\nbeta      UCGA\n"));
  // Read has no switch for RNA, so its rules are repeated here with `rna` added; keep the two in
  // step, or the codes compared below come from different rules.
  InputRules rules;
  rules.gap_characters.clear();
  rules.keep_codes = true;
  rules.rna = true;
  Alignment rna;
  ASSERT_EQ(ReadAlignment(path, rules, rna), std::nullopt);
  Alignment dna;
  ASSERT_EQ(Read("dna.phy", "2 4\nalpha     ACGT\nbeta      TCGA\n", dna),
            std::nullopt);
  EXPECT_EQ(rna.codes, dna.codes);
}

TEST_F(PhylipInput, RefusesMalformedTextNamingTheLine) {
  // Faults found while reading sequences end with the layout they were read under. The three
  // faults of the counts line itself, at the end of the table, carry no such ending.
  const std::string strict =
      " (as sequential PHYLIP with names of 10 "
      "characters)";
  const struct {
    const char* fault;
    std::string_view text;
    std::string message;  // behind "a.phy:"
  } cases[] = {
      {"a protein letter", "2 4\nalpha     ACGT\nbeta      ACEF\n",
       "3: sequence 2 (\"beta\") holds 'E' in column 13, a letter that is no "
       "nucleotide code: is this a protein alignment? Only nucleotide "
       "sequences are compared" +
           strict},
      {"a byte that is no sequence character",
       "2 4\nalpha     ACGT\nbeta      A#GT\n",
       "3: column 12 holds '#', which is not a sequence character: a "
       "sequence holds letters and - . ? ~ * only" +
           strict},
      {"a control byte in a name", "1 4\nal\x01ha     ACGT\n",
       "2: column 3 holds the byte 0x01: this is not a PHYLIP text file" +
           strict},
      {"a CR inside a line", "1 4\nalpha     AC\rGT\n",
       "2: column 13 holds the byte 0x0D: this is not a PHYLIP text file" +
           strict},
      {"more positions than the counts", "2 4\nalpha     ACGTA\nbeta  ACGT\n",
       "2: sequence 1 (\"alpha\") goes on past the 4 positions the first "
       "line gives" +
           strict},
      {"a sequence cut short", "2 8\nalpha     ACGTACGT\nbeta      ACGT\n",
       "3: the file ends inside sequence 2 (\"beta\"): it has 4 of the 8 "
       "positions the first line gives" +
           strict},
      {"fewer sequences than the counts", "3 4\nalpha     ACGT\n\n",
       "3: the file ends before sequence 2 of the 3 the first line gives" +
           strict},
      {"more sequences than the counts",
       "1 4\nalpha     ACGT\nbeta      ACGT\n",
       "3: this line follows the last sequence: the first line gives 1 "
       "sequence of 4 positions" +
           strict},
      {"an interleaved block cut short",
       "2 8\nalpha     ACGT\nbeta      ACGT\n\nACGT\n",
       "5: the file ends inside sequence 2 (\"beta\"): it has 4 of the 8 "
       "positions the first line gives (as interleaved PHYLIP with names "
       "of 10 characters)"},
      {"no sequence", "\n0 4\n",
       "2: the first line gives no sequence: there is nothing to compare"},
      {"no position", "2 0\nalpha\nbeta\n",
       "1: the first line gives no position: every sequence would be empty"},
      {"counts too large", "99999999999999999999999 4\nalpha ACGT\n",
       "1: the number of sequences or of positions is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Alignment alignment;
    const auto failure = Read("a.phy", c.text, alignment);
    // The whole message is compared. An empty optional never equals a string, so a malformed text
    // that is read without complaint fails here as well.
    EXPECT_EQ(failure, dir_.File("a.phy") + ":" + c.message);
  }
}

TEST_F(PhylipInput, TakesAFileAsPhylipOnlyByItsCountsLine) {
  // A counts line with more on it is no PHYLIP one, and the text is read
  // as FASTA, which it is not either.
  Alignment alignment;
  EXPECT_EQ(Read("a.phy", "2 4 I\nalpha     ACGT\nbeta      ACGT\n", alignment),
            dir_.File("a.phy") +
                ":1: this is not a FASTA file: its first line that is not "
                "blank must be a header beginning with '>'");
  // A FASTA text whose name is two numbers stays FASTA.
  Alignment numbers;
  // The blank first line makes the header the second line, so the format has to be judged by the
  // first line that is not blank, with its '>' taken into account.
  ASSERT_EQ(Read("n.fasta", "\n>2 4\nACGT\n", numbers), std::nullopt);
  EXPECT_EQ(numbers.names, std::vector<std::string>{"2 4"});
}

}  // namespace
}  // namespace peltrix::dist
