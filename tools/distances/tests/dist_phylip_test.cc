// peltrix-dist's PHYLIP matrices: their cells, their numbered names with
// the table beside them, from a whole run and from shards, and PHYLIP's
// neighbor reading them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "distances/formats/dist_formats.h"
#include "random_alignment.h"
#include "run_command.h"
#include "support/memory_doubles.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using peltrix::testing::FileIsPresent;
using peltrix::testing::ReadFileBytes;
using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;
using testing::RandomAlignment;
using testing::TextAlignment;
using testing::ToFasta;
using tools::testing::CommandResult;
using tools::testing::RunInDirectory;
using tools::testing::ShellQuoted;

TEST(MatrixRoom, AMatrixThatCannotFitIsRefusedWithItsSize) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Each pair takes 8 bytes: 5000 sequences have 12497500 pairs and hold 99980000 bytes. Room for
  // exactly that is enough, one byte less is refused. One sequence has no pair and tsv keeps none,
  // so both pass with no room at all. Where the count exceeds 64 bits, the size must stay at kMax
  // instead of wrapping to a small number that would seem to fit.
  const struct {
    OutputFormat format;
    std::uint64_t n;
    std::uint64_t room;
    std::uint64_t held;
    bool refused;
  } cases[] = {
      {OutputFormat::kPhylip, 5000, 99980000, 99980000, false},
      {OutputFormat::kPhylip, 5000, 99979999, 99980000, true},
      {OutputFormat::kPhylipLower, 5001, 0, 100020000, true},
      {OutputFormat::kMat, 1, 0, 0, false},
      {OutputFormat::kReport, 2, 8, 8, false},
      {OutputFormat::kTsv, 200000, 0, 0, false},
      // n(n-1)/2 distances past 64 bits.
      {OutputFormat::kMat, std::uint64_t{1} << 33, kMax - 1, kMax, true},
      {OutputFormat::kPhylip, kMax, kMax - 1, kMax, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " sequences, room " +
                 std::to_string(c.room));
    EXPECT_EQ(HeldBytes(c.format, c.n), c.held);
    peltrix::testing::FixedMemory memory(c.room);
    // No value means that the matrix fits. The text is compared only when there is one, after
    // has_value has been checked against the case.
    const std::optional<std::string> problem =
        HeldBytesProblem(c.format, c.n, memory);
    EXPECT_EQ(problem.has_value(), c.refused);
    if (problem) {
      EXPECT_EQ(*problem, "the matrix of " + std::to_string(c.n) +
                              " sequences needs " + std::to_string(c.held) +
                              " bytes of memory, more than the " +
                              std::to_string(c.room) +
                              " this process can still get; --format tsv "
                              "writes each pair as it comes and keeps none");
    }
  }
}

// Holds only a directory and the way to run the program in it; each test writes its own in.fasta,
// as they need different alignments.
class DistPhylip : public ::testing::Test {
 protected:
  CommandResult Run(const std::string& arguments) {
    return RunInDirectory(dir_.path(),
                          ShellQuoted(PELTRIX_DIST_BINARY) + " " + arguments);
  }

  // An alignment of `count` sequences whose names all begin alike, so
  // that cut to 10 characters they are one name.
  TextAlignment LongNames(std::size_t count, std::size_t length) {
    TextAlignment text = RandomAlignment(
        count, {.sequences = count, .length = length, .gap_opening = 0.005});
    for (std::size_t s = 0; s < count; ++s)
      text.names[s] = "Apodemus_sylvaticus_" + std::to_string(s + 1);
    return text;
  }

  // The table --names-table writes for `text`: the numbered name, a tab
  // and the name.
  static std::string Table(const TextAlignment& text) {
    // The numbers are as wide as the sequence count, but at least two digits: 120 sequences give
    // S001 to S120, 30 give S01 to S30.
    const std::size_t digits =
        std::max<std::size_t>(2, std::to_string(text.names.size()).size());
    std::string table;
    for (std::size_t s = 0; s < text.names.size(); ++s) {
      const std::string number = std::to_string(s + 1);
      // Zeros fill up to that width, so number 7 of 120 becomes "S007". No number is longer than
      // the count itself, so the subtraction cannot wrap below zero.
      table += "S" + std::string(digits - number.size(), '0') + number + "\t" +
               text.names[s] + "\n";
    }
    return table;
  }

  TempDir dir_;
};

TEST_F(DistPhylip, CellsAreFixedPointWithTheExactDigits) {
  // Sequences 1 and 2 share no site: their pair has no K.
  ASSERT_TRUE(
      WriteFileBytes(dir_.File("in.fasta"), ">a\nACGT----\n>b\n----ACGA\n"));
  // As the only pair has no K, --undefined chooses the very number that is printed. Large values
  // show all digits of the nearest double, hence ...677877719597056. 0.125 lies exactly between
  // 0.12 and 0.13 and goes to the even digit, while the double for 0.0005 lies just above the half
  // and rounds away from zero. A minus sign takes one space of the padding, so numbers with equal
  // digits end in the same column.
  const struct {
    std::string options;
    std::string row;
  } cases[] = {
      // Once written 1.00000000000000005E+0300, which no tree program
      // reads, and 18 digits of a double with zeros behind them.
      {"--undefined 1e30 --digits 1",
       "b          1000000000000000019884624838656.0"},
      {"--undefined 123456789012345678901234567890 --digits 0",
       "b          123456789012345677877719597056"},
      // Once -0.000.
      {"--undefined -1e-9 --digits 3", "b            0.000"},
      {"--undefined -0.0005 --digits 3", "b           -0.001"},
      {"--undefined 0.125 --digits 2", "b            0.12"},
      {"--undefined 0.1 --digits 17", "b            0.10000000000000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const CommandResult lower =
        Run("--format phylip-lower " + c.options + " in.fasta");
    ASSERT_EQ(lower.exit_code, 0) << lower.err;
    // The lower triangle has no diagonal: the first row is just the name padded to 10 characters,
    // and the second holds the only cell.
    EXPECT_EQ(lower.out, "    2\na         \n" + c.row + "\n");
  }
  const CommandResult beyond =
      Run("--format phylip --undefined 1 --digits 18 in.fasta");
  // Exit code 2 is for command lines refused by their options; input or output files that cannot
  // be used give 1, as in the next test.
  EXPECT_EQ(beyond.exit_code, 2);
  EXPECT_NE(beyond.err.find("--digits needs a whole number from 0 to 17"),
            std::string::npos)
      << beyond.err;
}

TEST_F(DistPhylip, NumberedNamesStandForNamesThatCannotBeToldApart) {
  // More than 99 sequences, so that the numbers need three digits and their zero padding is put to
  // the test.
  const TextAlignment text = LongNames(120, 300);
  ASSERT_TRUE(WriteFileBytes(dir_.File("in.fasta"), ToFasta(text)));
  const CommandResult strict = Run("--format phylip in.fasta");
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_NE(strict.err.find("both become \"Apodemus_s\" when cut to 10 "
                            "characters; rename them, or use --number-names"),
            std::string::npos)
      << strict.err;

  const CommandResult numbered = Run(
      "--format phylip --number-names --names-table names.tsv -o out in.fasta");
  ASSERT_EQ(numbered.exit_code, 0) << numbered.err;
  EXPECT_EQ(ReadFileBytes(dir_.File("names.tsv")), Table(text));
  const std::string matrix = ReadFileBytes(dir_.File("out"));
  // The count is right-aligned in five characters and followed by a line end, then S001 is padded
  // to 10: 5 + 1 + 10 = 16.
  EXPECT_EQ(matrix.substr(0, 16), "  120\nS001      ");
  // Six spaces pad S120 to 10 characters and the seventh is the one before its first cell.
  EXPECT_NE(matrix.find("\nS120       "), std::string::npos);

  // Without a table, and the options numbered names refuse.
  const CommandResult bare = Run("--format phylip --number-names in.fasta");
  ASSERT_EQ(bare.exit_code, 0) << bare.err;
  // The matrix on standard output equals the one in the file, so neither -o nor the table changes
  // its bytes.
  EXPECT_EQ(bare.out, matrix);
  const struct {
    std::string options;
    const char* error;
  } refused[] = {
      {"--format phylip --names-table t.tsv",
       "option --names-table needs --number-names"},
      {"--format phylip --number-names --relaxed-names",
       "options --relaxed-names and --number-names exclude each other"},
      {"--format mat --number-names",
       "option --number-names does not apply to --format mat"},
      {"--format tsv --number-names --names-table t.tsv",
       "option --number-names does not apply to --format tsv"},
  };
  for (const auto& c : refused) {
    const CommandResult result = Run(c.options + " in.fasta");
    EXPECT_EQ(result.exit_code, 2) << c.options;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
  }
  // Two of the refused command lines name t.tsv; a refusal must come before the table is created.
  EXPECT_FALSE(FileIsPresent(dir_.File("t.tsv")));

  // A table that cannot be written is refused before the run.
  std::filesystem::create_directory(dir_.File("directory"));
  const CommandResult same =
      Run("--format phylip --number-names --names-table out -o out in.fasta");
  EXPECT_EQ(same.exit_code, 1);
  EXPECT_EQ(same.err,
            "peltrix-dist: the outputs out and out are the same file\n");
  // The earlier matrix must survive: the clash of the two names has to be found before either
  // output is opened for writing.
  EXPECT_EQ(ReadFileBytes(dir_.File("out")), matrix);
  const CommandResult directory =
      Run("--format phylip --number-names --names-table directory -o new "
          "in.fasta");
  EXPECT_EQ(directory.exit_code, 1);
  // A directory cannot be written as a file. The table is the output that fails, yet the matrix
  // must not have been started either.
  EXPECT_FALSE(FileIsPresent(dir_.File("new")));
}

TEST_F(DistPhylip, MergeWritesTheNumberedNamesOfTheWholeRun) {
  const TextAlignment text = LongNames(30, 200);
  ASSERT_TRUE(WriteFileBytes(dir_.File("in.fasta"), ToFasta(text)));
  // These options go to the whole run and to merge, but not to the shards. --undefined gives a
  // pair without K a value, so that such a pair cannot stop either run.
  const std::string options =
      "--format phylip-lower --number-names --undefined 9";
  const CommandResult whole =
      Run(options + " --names-table whole.tsv in.fasta");
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  // Each shard is run on the same input and without a format; format and names are chosen only at
  // the merge.
  for (int k = 1; k <= 3; ++k) {
    const CommandResult shard =
        Run("--shard " + std::to_string(k) + "/3 -o part" + std::to_string(k) +
            ".shard in.fasta");
    ASSERT_EQ(shard.exit_code, 0) << shard.err;
  }
  const CommandResult merged = Run("merge " + options +
                                   " --names-table merged.tsv part1.shard "
                                   "part2.shard part3.shard");
  ASSERT_EQ(merged.exit_code, 0) << merged.err;
  // Neither command has -o, so both matrices are on standard output and must agree byte for byte.
  EXPECT_EQ(merged.out, whole.out);
  EXPECT_EQ(ReadFileBytes(dir_.File("merged.tsv")), Table(text));
  EXPECT_EQ(ReadFileBytes(dir_.File("whole.tsv")), Table(text));

  // Numbered names belong to the step that writes the matrix, so a shard run refuses the option
  // and points to merge.
  const CommandResult shard =
      Run("--shard 1/3 --format phylip --number-names -o x.shard in.fasta");
  EXPECT_EQ(shard.exit_code, 2);
  EXPECT_NE(shard.err.find("option --number-names is for merge"),
            std::string::npos)
      << shard.err;
}

TEST_F(DistPhylip, NeighborMakesATreeOfTheNumberedNames) {
  if (std::string(PHYLIP_NEIGHBOR).empty()) {
    GTEST_SKIP() << "PHYLIP's neighbor is not installed (the Debian package "
                    "phylip; scripts/setup test installs it)";
  }
  const TextAlignment text = LongNames(120, 600);
  ASSERT_TRUE(WriteFileBytes(dir_.File("in.fasta"), ToFasta(text)));
  // neighbor reads a file called infile from its working directory and writes outfile and outtree
  // there. In a new directory it finds no older output, about which it would ask a question that
  // the answers file does not cover.
  std::filesystem::create_directory(dir_.File("tree"));
  const CommandResult numbered =
      Run("--format phylip --number-names --names-table names.tsv -o "
          "tree/infile in.fasta");
  ASSERT_EQ(numbered.exit_code, 0) << numbered.err;
  // The single Y accepts the settings in neighbor's menu, which it reads from standard input.
  ASSERT_TRUE(WriteFileBytes(dir_.File("tree/answers"), "Y\n"));
  const CommandResult neighbor = RunInDirectory(
      dir_.File("tree"), ShellQuoted(PHYLIP_NEIGHBOR) + " < answers");
  ASSERT_EQ(neighbor.exit_code, 0) << neighbor.out << neighbor.err;
  const std::string tree = ReadFileBytes(dir_.File("tree/outtree"));
  ASSERT_FALSE(tree.empty());
  EXPECT_NE(tree.find(';'), std::string::npos) << tree;
  // Every numbered name of the table is a leaf of the tree.
  const std::string table = ReadFileBytes(dir_.File("names.tsv"));
  std::size_t leaves = 0;
  // Goes from row to row of the table. Every row has to end in a line end: find would otherwise
  // return npos, and npos + 1 is 0, which starts the loop over.
  for (std::size_t at = 0; at < table.size(); at = table.find('\n', at) + 1) {
    const std::string number = table.substr(at, table.find('\t', at) - at);
    // In the Newick format a leaf's name is followed by a colon and its branch length, so the
    // colon ties the match to the end of a name.
    EXPECT_NE(tree.find(number + ":"), std::string::npos)
        << number << " is missing from\n"
        << tree;
    ++leaves;
  }
  // An empty table would pass the loop without a single check; the count rules that out.
  EXPECT_EQ(leaves, 120u);
}

}  // namespace
}  // namespace peltrix::dist
