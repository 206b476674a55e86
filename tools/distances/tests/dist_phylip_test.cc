// peltrix-dist's PHYLIP matrices: their cells.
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

class DistPhylip : public ::testing::Test {
 protected:
  CommandResult Run(const std::string& arguments) {
    return RunInDirectory(dir_.path(),
                          ShellQuoted(PELTRIX_DIST_BINARY) + " " + arguments);
  }

  TempDir dir_;
};

TEST_F(DistPhylip, CellsAreFixedPointWithTheExactDigits) {
  // Sequences 1 and 2 share no site: their pair has no K.
  ASSERT_TRUE(
      WriteFileBytes(dir_.File("in.fasta"), ">a\nACGT----\n>b\n----ACGA\n"));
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
    EXPECT_EQ(lower.out, "    2\na         \n" + c.row + "\n");
  }
  const CommandResult beyond =
      Run("--format phylip --undefined 1 --digits 18 in.fasta");
  EXPECT_EQ(beyond.exit_code, 2);
  EXPECT_NE(beyond.err.find("--digits needs a whole number from 0 to 17"),
            std::string::npos)
      << beyond.err;
}

}  // namespace
}  // namespace peltrix::dist
