// peltrix-pack and peltrix-dist read FASTA by one rule: each case of the
// table gets the same verdict from both, and when refused the same message.
#include <gtest/gtest.h>

#include <string>

#include "run_command.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;
using tools::testing::CommandResult;
using tools::testing::RunInDirectory;
using tools::testing::ShellQuoted;

const std::string kNotSequence =
    "', which is not a sequence character: a sequence holds letters and "
    "- . ? ~ * only";

// 39 sequence characters, so that a byte behind them is read among many.
const std::string kRun = "ACGTacgtNnRYKMSWBDHVrykmswbdhvXx-.?~*-A";

struct RuleCase {
  std::string text;
  std::string message;  // behind "in.fa"; empty when the text is accepted
};

const RuleCase kCases[] = {
    // Accepted: blanks and tabs inside lines, blank lines, CR LF, every
    // mark, any letter, a last line without its line end.
    {">a\r\n\r\nAC GT\tac-.\r\n?~*N\r\n \t\n>b\nacgtACGT..~*", ""},
    {" \t\n\n> M\xC3\xBCller \t\n" + kRun + "\n>b\n" + kRun + "\n", ""},
    // A character that is no sequence character, short lines and long.
    {">a\nAC#T\n>b\nAC1T\n", ":2: column 3 holds '#" + kNotSequence},
    {">a\n" + kRun + "0\n", ":2: column 40 holds '0" + kNotSequence},
    {">a\n" + kRun + "@\n", ":2: column 40 holds '@" + kNotSequence},
    {">a\n" + kRun + kRun + "[\n", ":2: column 79 holds '[" + kNotSequence},
    {">a\n" + kRun + "`\n", ":2: column 40 holds '`" + kNotSequence},
    {">a\nAC\n>b\nA{\n", ":4: column 2 holds '{" + kNotSequence},
    {">a\nAC_G\n", ":2: column 3 holds '_" + kNotSequence},
    {">a\n        1 acgtacgtac\n", ":2: column 9 holds '1" + kNotSequence},
    {">a\n" + kRun + "\xC3\xA9\n",
     ":2: column 40 holds the byte 0xC3, which is not a sequence character"},
    {">a\n" + kRun + ">b\n",
     ":2: column 40 holds a '>' inside a sequence line; a header must begin "
     "with '>' in column 1"},
    // The first byte at fault in its line is the one named.
    {">a\nA>G\x02T\n",
     ":2: column 2 holds a '>' inside a sequence line; a header must begin "
     "with '>' in column 1"},
    // Control bytes, in sequence lines, header lines and before the first
    // header; a CR that no LF follows is one.
    {">a\n" + kRun + "\x01\n",
     ":2: column 40 holds the byte 0x01: this is not a FASTA text file"},
    {">a\nACGT\n\x7F\n",
     ":3: column 1 holds the byte 0x7F: this is not a FASTA text file"},
    {">a\nAC\rGT\n",
     ":2: column 3 holds the byte 0x0D: this is not a FASTA text file"},
    {">a\x01 b\nACGT\n",
     ":1: column 3 holds the byte 0x01: this is not a FASTA text file"},
    {std::string(">a\nAC\0T\n", 8),
     ":2: column 3 holds the byte 0x00: this is not a FASTA text file"},
    {" AC\x02\n>a\nAC\n",
     ":1: column 4 holds the byte 0x02: this is not a FASTA text file"},
    // Not FASTA at all.
    {"\nACGT\n>a\nACGT\n",
     ":2: this is not a FASTA file: its first line that is not blank must be "
     "a header beginning with '>'"},
    {"\n  >a\nAC\n",
     ":2: this is not a FASTA file: its first line that is not blank must be "
     "a header beginning with '>'"},
    {"\n \t\r\n",
     ": this is not a FASTA file: it holds no header line beginning with "
     "'>'"},
};

TEST(FastaRuleTable, PackAndDistGiveOneVerdictAndMessage) {
  TempDir dir;
  for (const RuleCase& c : kCases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(WriteFileBytes(dir.File("in.fa"), c.text));
    const CommandResult pack = RunInDirectory(
        dir.path(), ShellQuoted(PELTRIX_PACK_BINARY) + " -o out.sav in.fa");
    const CommandResult dist = RunInDirectory(
        dir.path(), ShellQuoted(PELTRIX_DIST_BINARY) + " -o out.tsv in.fa");
    if (c.message.empty()) {
      EXPECT_EQ(pack.exit_code, 0) << pack.err;
      EXPECT_EQ(dist.exit_code, 0) << dist.err;
      continue;
    }
    EXPECT_EQ(pack.exit_code, 1);
    EXPECT_EQ(dist.exit_code, 1);
    EXPECT_EQ(pack.err, "peltrix-pack: in.fa" + c.message + "\n");
    EXPECT_EQ(dist.err, "peltrix-dist: in.fa" + c.message + "\n");
  }
}

}  // namespace
}  // namespace peltrix::dist
