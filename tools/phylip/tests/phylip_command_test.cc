/*
 * Checks the peltrix-phylip command line on two levels: ParsePhylipArguments is called directly,
 * and the built program is run through a shell in a temporary directory. The direct calls look at
 * the parsed fields or the error text. The program runs compare exit codes, both output streams
 * and the files left behind, so they also cover what must not be written when a matrix is refused.
 */
#include "phylip/phylip_command.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "run_command.h"
#include "support/temp_dir.h"

namespace peltrix::phylip {
namespace {

using peltrix::testing::FileIsPresent;
using peltrix::testing::ReadFileBytes;
using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;
using peltrix::tools::testing::CommandResult;
using peltrix::tools::testing::RunInDirectory;
using peltrix::tools::testing::ShellQuoted;

TEST(ParsePhylipArguments, MapsTheOptions) {
  // The input stands between options, so its place on the command line must not matter.
  const std::vector<std::string_view> args = {"--relaxed-names", "in.mat",
                                              "--lower", "-o", "out.phy"};
  PhylipArguments parsed;
  std::string error;
  ASSERT_TRUE(ParsePhylipArguments(args, parsed, error)) << error;
  EXPECT_EQ(parsed.input, "in.mat");
  EXPECT_EQ(parsed.output, "out.phy");
  EXPECT_TRUE(parsed.options.lower_triangle);
  EXPECT_TRUE(parsed.options.relaxed_names);
  EXPECT_FALSE(parsed.help);
}

// Only the program path is quoted. The arguments reach the shell as they are, which lets a test
// redirect with "< in.mat"; relative file names resolve in dir.
CommandResult RunPhylipCommand(const TempDir& dir,
                               const std::string& arguments) {
  return RunInDirectory(dir.path(),
                        ShellQuoted(PELTRIX_PHYLIP_BINARY) + " " + arguments);
}

// The count, one name per line, then the lower triangle without its diagonal: two sequences have a
// single distance.
constexpr const char* kGood = "2\r\na\r\nb\r\n  0.100\r\n";
// Lines end in a bare newline here. Names fill 10 characters and each number is right-aligned in
// 8.
constexpr const char* kGoodPhylip =
    "    2\n"
    "a            0.000   0.100\n"
    "b            0.100   0.000\n";

TEST(PhylipCommand, WritesToFileOrStandardOutput) {
  TempDir dir;
  WriteFileBytes(dir.File("in.mat"), kGood);
  const CommandResult to_file = RunPhylipCommand(dir, "in.mat -o out.phy");
  ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_EQ(ReadFileBytes(dir.File("out.phy")), kGoodPhylip);
  // The input "-" stands for standard input, and without -o the matrix goes to standard output.
  const CommandResult piped = RunPhylipCommand(dir, "- < in.mat");
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, kGoodPhylip);
}

TEST(PhylipCommand, RefusalNamesFileAndLineAndWritesNothing) {
  TempDir dir;
  WriteFileBytes(dir.File("nan.mat"), "2\r\na\r\nb\r\n    NAN\r\n");
  // The old content shows whether a refused run touches its output: opening the file for writing
  // before the matrix is checked would empty it.
  WriteFileBytes(dir.File("out.phy"), "old");
  const CommandResult run = RunPhylipCommand(dir, "nan.mat -o out.phy");
  EXPECT_EQ(run.exit_code, kPhylipRefused);
  EXPECT_EQ(run.err,
            "peltrix-phylip: nan.mat:4: the distance of sequence 1 (\"a\") "
            "and sequence 2 (\"b\") is NAN: the pair has no compared site, "
            "and tree programs need a number for every pair\n");
  EXPECT_EQ(ReadFileBytes(dir.File("out.phy")), "old");

  WriteFileBytes(dir.File("bad.mat"), "two\r\n");
  // Input from a pipe has no file name, so the message says "standard input". The output did not
  // exist before and must not be created.
  const CommandResult bad = RunPhylipCommand(dir, "- -o new.phy < bad.mat");
  EXPECT_EQ(bad.exit_code, kPhylipRefused);
  EXPECT_NE(bad.err.find("peltrix-phylip: standard input:1: "),
            std::string::npos)
      << bad.err;
  EXPECT_FALSE(FileIsPresent(dir.File("new.phy")));
}

TEST(PhylipCommand, UsageAndHelp) {
  TempDir dir;
  // No in.mat exists in this directory; the run still has to end with the usage code, for the
  // option.
  const CommandResult wrong = RunPhylipCommand(dir, "--square in.mat");
  EXPECT_EQ(wrong.exit_code, kPhylipUsage);
  EXPECT_NE(wrong.err.find("unknown option --square"), std::string::npos);
  const CommandResult help = RunPhylipCommand(dir, "--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out, PhylipHelp());
}

TEST(ParsePhylipArguments, RefusesWrongNewOptions) {
  // "-1" must be taken as the value of --saturated, not as an option of its own. "12345.67" has 8
  // characters and would fill a whole number column; 7 leave a blank before it.
  const struct {
    std::vector<std::string_view> args;
    const char* error_part;
  } cases[] = {
      {{"--names-table", "t.tsv", "in.mat"},
       "--names-table needs --number-names"},
      {{"--number-names", "in.mat", "--names-table"},
       "option --names-table needs a file name"},
      {{"--number-names", "--relaxed-names", "in.mat"}, "exclude each other"},
      {{"--saturated", "-1", "in.mat"}, "found \"-1\""},
      {{"--saturated", "many", "in.mat"}, "needs a number"},
      {{"--saturated", "12345.67", "in.mat"}, "at most 7 characters"},
      {{"--saturated", "5.", "in.mat"}, "needs a number"},
      {{"in.mat", "--saturated"}, "option --saturated needs a VALUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_part);
    PhylipArguments parsed;
    std::string error;
    EXPECT_FALSE(ParsePhylipArguments(c.args, parsed, error));
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

TEST(PhylipCommand, NumberedNamesWithTheirTable) {
  TempDir dir;
  WriteFileBytes(dir.File("in.mat"),
                 "2\r\nSpecimen_01\r\nSpecimen_02\r\n200.000\r\n");
  const CommandResult refused = RunPhylipCommand(dir, "in.mat -o out.phy");
  EXPECT_EQ(refused.exit_code, kPhylipRefused);
  EXPECT_NE(refused.err.find("in.mat:4: the distance of sequence 1"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(FileIsPresent(dir.File("out.phy")));

  const CommandResult run = RunPhylipCommand(
      dir,
      "--number-names --names-table names.tsv --saturated 5 in.mat -o out.phy");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The value of --saturated is written as given, 5 and not 5.000, in both mirrored places.
  EXPECT_EQ(ReadFileBytes(dir.File("out.phy")),
            "    2\n"
            "S01          0.000       5\n"
            "S02              5   0.000\n");
  EXPECT_EQ(ReadFileBytes(dir.File("names.tsv")),
            "S01\tSpecimen_01\nS02\tSpecimen_02\n");
}

}  // namespace
}  // namespace peltrix::phylip
