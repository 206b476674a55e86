/*
 * Checks the packing command from its arguments to the file it leaves behind. Most tests run the
 * built binary through a shell in a temporary directory and compare exit code, error text and
 * output files; ParsePackArguments and ParseColumns are also called directly. Exit code 0 goes
 * with a written save file or the help text, kPackRefused with input or output that cannot be
 * used, and kPackUsage with a wrong command line. Where the bytes of a save file matter, the tests
 * pack a second, plainer FASTA file and compare the two results.
 */
#include "pack/pack_command.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "run_command.h"
#include "support/temp_dir.h"

namespace peltrix::pack {
namespace {

using peltrix::testing::FileIsPresent;
using peltrix::testing::ReadFileBytes;
using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;
using peltrix::tools::testing::CommandResult;
using peltrix::tools::testing::RunInDirectory;
using peltrix::tools::testing::ShellQuoted;

// The input comes first and the options after it, so the parser must not stop taking options at
// the first plain argument.
TEST(ParsePackArguments, MapsTheOptions) {
  const std::vector<std::string_view> args = {"in.fasta", "--cut-names", "-o",
                                              "out.sav"};
  PackArguments parsed;
  std::string error;
  ASSERT_TRUE(ParsePackArguments(args, parsed, error)) << error;
  EXPECT_EQ(parsed.input, "in.fasta");
  EXPECT_EQ(parsed.output, "out.sav");
  EXPECT_TRUE(parsed.cut_names);
  EXPECT_FALSE(parsed.help);
}

// The binary's path is quoted but `arguments` reaches the shell as it is, which lets a test
// redirect standard input with "- < in.fasta". File names in it are relative to `dir`, and that
// keeps temporary paths out of the expected messages.
CommandResult RunPackCommand(const TempDir& dir, const std::string& arguments) {
  return RunInDirectory(dir.path(),
                        ShellQuoted(PELTRIX_PACK_BINARY) + " " + arguments);
}

// Both sequences have six positions, the first one spread over two lines, so this passes the equal
// length check.
constexpr const char* kGood = ">one\nACGT\nAC\n>two\nAC-TTA\n";

TEST(PackCommand, WritesTheSaveFileFromFileOrStandardInput) {
  TempDir dir;
  WriteFileBytes(dir.File("in.fasta"), kGood);
  const CommandResult to_file = RunPackCommand(dir, "-o out.sav in.fasta");
  ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_EQ(to_file.err, "");
  const std::string saved = ReadFileBytes(dir.File("out.sav"));
  ASSERT_FALSE(saved.empty());
  // The cast is needed where char is signed: there the byte 0xFD reads as -3 and would not equal
  // 253.
  EXPECT_EQ(static_cast<unsigned char>(saved[0]), 0xFD);

  // Without -o the save file goes to standard output, and it must match the file byte for byte.
  const CommandResult piped = RunPackCommand(dir, "- < in.fasta");
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, saved);
}

// A refused input must leave the output path as it was: an existing file keeps its contents and a
// new one is not created. Opening the output before the input has been checked would break both.
TEST(PackCommand, RefusalNamesTheLineAndKeepsTheOldOutput) {
  TempDir dir;
  WriteFileBytes(dir.File("bad.fasta"), ">one\nACGT\n>two\nACG\n");
  WriteFileBytes(dir.File("out.sav"), "old contents");
  const CommandResult run = RunPackCommand(dir, "bad.fasta -o out.sav");
  EXPECT_EQ(run.exit_code, kPackRefused);
  EXPECT_EQ(run.err,
            "peltrix-pack: bad.fasta:3: sequence 2 (\"two\") has 3 "
            "positions, but sequence 1 (\"one\") has 4; the sequences of an "
            "alignment must all have the same length\n");
  EXPECT_EQ(ReadFileBytes(dir.File("out.sav")), "old contents");

  const CommandResult absent = RunPackCommand(dir, "bad.fasta -o new.sav");
  EXPECT_EQ(absent.exit_code, kPackRefused);
  EXPECT_FALSE(FileIsPresent(dir.File("new.sav")));
}

// Standard input has no path to print, so "standard input" takes the place of the file name in
// front of the line number.
TEST(PackCommand, StandardInputIsNamedInMessages) {
  TempDir dir;
  WriteFileBytes(dir.File("bad.fasta"), "not fasta\n");
  const CommandResult run = RunPackCommand(dir, "- -o out.sav < bad.fasta");
  EXPECT_EQ(run.exit_code, kPackRefused);
  EXPECT_NE(run.err.find("peltrix-pack: standard input:1: this is not a "
                         "FASTA file"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(FileIsPresent(dir.File("out.sav")));
}

// Files that cannot be opened give kPackRefused rather than kPackUsage, because the command line
// itself was well formed. The message has to contain the path the user gave.
TEST(PackCommand, ReportsUnreadableInputAndUnwritableOutput) {
  TempDir dir;
  WriteFileBytes(dir.File("in.fasta"), kGood);
  const CommandResult missing = RunPackCommand(dir, "absent.fasta -o out.sav");
  EXPECT_EQ(missing.exit_code, kPackRefused);
  EXPECT_NE(missing.err.find("cannot open absent.fasta"), std::string::npos)
      << missing.err;
  const CommandResult nowhere =
      RunPackCommand(dir, "in.fasta -o no/such/out.sav");
  EXPECT_EQ(nowhere.exit_code, kPackRefused);
  EXPECT_NE(nowhere.err.find("no/such"), std::string::npos) << nowhere.err;
}

// The error text must name the unknown option and also point to --help.
TEST(PackCommand, WrongCommandLineExitsWithUsage) {
  TempDir dir;
  const CommandResult run = RunPackCommand(dir, "--bogus x");
  EXPECT_EQ(run.exit_code, kPackUsage);
  EXPECT_NE(run.err.find("unknown option --bogus"), std::string::npos);
  EXPECT_NE(run.err.find("--help"), std::string::npos);
}

// Help is a success: it exits with 0 and goes to standard output. Comparing it with PackHelp()
// ties the binary's text to the function's.
TEST(PackCommand, HelpNamesTheTrailingCharacter) {
  TempDir dir;
  const CommandResult run = RunPackCommand(dir, "--help");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, PackHelp());
  EXPECT_NE(run.out.find("extra trailing character, a hyphen '-'"),
            std::string::npos);
}

// Both ends belong to the window, so its width is TO - FROM + 1: 5-5 is one column, 20002-38000 is
// 17999 and just fits, 1-18000 is one too many. The last case is only ten columns wide and is
// refused for TO alone. A sign, a missing end or trailing text counts as a wrong form, and so does
// column 0.
TEST(ParseColumns, TakesAWindowWithinTheLimits) {
  const struct {
    const char* text;
    bool ok;
    ColumnWindow window;
    const char* error_part;
  } cases[] = {
      {"1-900", true, {1, 900}, ""},
      {"5-5", true, {5, 5}, ""},
      {"20002-38000", true, {20002, 38000}, ""},
      {"1-18000",
       false,
       {},
       "is 18000 columns wide; peltrix compares at "
       "most 17999"},
      {"9-3", false, {}, "FROM is after TO"},
      {"0-5", false, {}, "needs FROM-TO"},
      {"1-", false, {}, "needs FROM-TO"},
      {"-5", false, {}, "needs FROM-TO"},
      {"+1-5", false, {}, "needs FROM-TO"},
      {"1-5x", false, {}, "needs FROM-TO"},
      {"99999990-99999999", false, {}, "TO is beyond 10000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ColumnWindow window;
    std::string error;
    EXPECT_EQ(ParseColumns(c.text, window, error), c.ok) << error;
    // The parsed window is compared for accepted texts only; for the others the error text is what
    // counts.
    if (c.ok) {
      EXPECT_EQ(window.first, c.window.first);
      EXPECT_EQ(window.last, c.window.last);
    } else {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
  }
}

TEST(PackCommand, ColumnsPackAWindowOfALongerAlignment) {
  TempDir dir;
  // Each sequence has 20004 positions. Column 20000 is the last of the leading A's, so columns
  // 20000-20004 give ACGTA and ACGTT, the contents of window.fasta. The names match as well, since
  // they are part of the bytes compared.
  const std::string a = std::string(20000, 'A') + "CGTA";
  const std::string b = std::string(20000, 'A') + "CGTT";
  WriteFileBytes(dir.File("long.fasta"), ">a\n" + a + "\n>b\n" + b + "\n");
  WriteFileBytes(dir.File("window.fasta"), ">a\nACGTA\n>b\nACGTT\n");
  const CommandResult whole = RunPackCommand(dir, "long.fasta -o x.sav");
  EXPECT_EQ(whole.exit_code, kPackRefused);
  EXPECT_NE(whole.err.find("--columns FROM-TO packs a window"),
            std::string::npos)
      << whole.err;
  const CommandResult window =
      RunPackCommand(dir, "--columns 20000-20004 long.fasta -o window.sav");
  ASSERT_EQ(window.exit_code, 0) << window.err;
  const CommandResult same = RunPackCommand(dir, "window.fasta -o same.sav");
  ASSERT_EQ(same.exit_code, 0) << same.err;
  EXPECT_EQ(ReadFileBytes(dir.File("window.sav")),
            ReadFileBytes(dir.File("same.sav")));

  // One column past the end refuses the whole run instead of shortening the window. The message
  // carries no line number, because the fault lies in no single line.
  const CommandResult beyond =
      RunPackCommand(dir, "--columns 20000-20005 long.fasta -o beyond.sav");
  EXPECT_EQ(beyond.exit_code, kPackRefused);
  EXPECT_EQ(beyond.err,
            "peltrix-pack: long.fasta: the columns 20000-20005 reach beyond "
            "the sequences, which have 20004 positions\n");
  EXPECT_FALSE(FileIsPresent(dir.File("beyond.sav")));
  // A window that is too wide is a usage error, found from the option's text, while one that
  // reaches past the sequences shows only once the input is read and is a refusal.
  const CommandResult wide =
      RunPackCommand(dir, "--columns 1-18000 long.fasta");
  EXPECT_EQ(wide.exit_code, kPackUsage);
  EXPECT_NE(wide.err.find("18000 columns wide"), std::string::npos);
  const CommandResult missing = RunPackCommand(dir, "long.fasta --columns");
  EXPECT_EQ(missing.exit_code, kPackUsage);
  EXPECT_NE(missing.err.find("option --columns needs FROM-TO"),
            std::string::npos)
      << missing.err;
}

// U in the input is a warning, not a refusal: the file is still written and the exit code is 0.
// The count covers both cases, one U and one u here. With --rna the warning goes away and the
// result equals that of the same alignment written with T.
TEST(PackCommand, UracilIsWarnedAboutUnlessReadAsThymine) {
  TempDir dir;
  WriteFileBytes(dir.File("rna.fasta"), ">a\nACGU\n>b\nacgu\n");
  WriteFileBytes(dir.File("dna.fasta"), ">a\nACGT\n>b\nacgt\n");
  const CommandResult warned = RunPackCommand(dir, "rna.fasta -o rna.sav");
  ASSERT_EQ(warned.exit_code, 0) << warned.err;
  EXPECT_EQ(warned.err,
            "peltrix-pack: warning: the sequences hold U at 2 positions; "
            "peltrix counts U against T as a transversion: give --rna to read "
            "U as T\n");
  const CommandResult rna = RunPackCommand(dir, "--rna rna.fasta -o as.sav");
  ASSERT_EQ(rna.exit_code, 0) << rna.err;
  EXPECT_EQ(rna.err, "");
  const CommandResult dna = RunPackCommand(dir, "dna.fasta -o dna.sav");
  ASSERT_EQ(dna.exit_code, 0) << dna.err;
  EXPECT_EQ(ReadFileBytes(dir.File("as.sav")),
            ReadFileBytes(dir.File("dna.sav")));
}

// The messages a user meets at the limits of peltrix, each pointing to the
// command without them, and those that count one thing.
TEST(PackCommand, SizeRefusalsNamePeltrixDistAndCountsAgree) {
  std::string many;
  for (int k = 1; k <= 22; ++k) many += ">s" + std::to_string(k) + "\nAC\n";
  // One position more than the limit of 17999. The same input serves two cases: refused as it
  // stands, and run with a window of 18000 columns, which is refused as a usage error.
  const std::string long_pair = ">a\n" + std::string(18000, 'A') + "\n>b\n" +
                                std::string(18000, 'C') + "\n";
  const std::string any_size = "; peltrix-dist compares alignments of any size";
  // The input padded with blanks is 1600006 bytes long, above the 1597974 allowed; blanks add no
  // positions, so only the size can refuse it. The last three cases hold the singular "1 position"
  // where the other messages have a plural.
  const struct {
    std::string input;
    const char* arguments;
    int exit_code;
    std::string message;
  } cases[] = {
      {many, "in", kPackRefused,
       "in:43: sequence 22 (\"s22\") is one too many: peltrix loads at most "
       "21 sequences" +
           any_size},
      {long_pair, "in", kPackRefused,
       "in:1: sequence 1 (\"a\") has more than 17999 positions; peltrix "
       "compares at most 17999 (--columns FROM-TO packs a window of a longer "
       "alignment)" +
           any_size},
      {">a\nAC\n" + std::string(1'600'000, ' '), "in", kPackRefused,
       "in:3: the input goes on past 1597974 bytes, more than 21 sequences of "
       "at most 17999 positions and their header lines can take" +
           any_size},
      {long_pair, "--columns 1-18000 in", kPackUsage,
       "--columns 1-18000 is 18000 columns wide; peltrix compares at most "
       "17999" +
           any_size + "\nTry 'peltrix-pack --help' for more information."},
      {">a\nAC\n>b\nA\n", "in", kPackRefused,
       "in:3: sequence 2 (\"b\") has 1 position, but sequence 1 (\"a\") has "
       "2; the sequences of an alignment must all have the same length"},
      {">a\nA\n>b\nC\n", "--columns 1-2 in", kPackRefused,
       "in: the columns 1-2 reach beyond the sequences, which have 1 "
       "position"},
      {">a\nACGU\n>b\nACGT\n", "in", 0,
       "warning: the sequences hold U at 1 position; peltrix counts U "
       "against T as a transversion: give --rna to read U as T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A new directory for each case keeps an out.sav written by one case from being taken for the
    // output of another.
    TempDir dir;
    WriteFileBytes(dir.File("in"), c.input);
    const CommandResult run =
        RunPackCommand(dir, std::string(c.arguments) + " -o out.sav");
    EXPECT_EQ(run.exit_code, c.exit_code);
    // The whole error text is compared, so an extra or missing line fails the test too.
    EXPECT_EQ(run.err, "peltrix-pack: " + c.message + "\n");
    EXPECT_EQ(FileIsPresent(dir.File("out.sav")), c.exit_code == 0);
  }
}

// N, R, y and ? all become hyphens, which turns ACNRy? into AC----, while the hyphens already in
// the second sequence stay. The names are the same in both files because the save files are
// compared whole.
TEST(PackCommand, MissingAsGapWritesHyphens) {
  TempDir dir;
  WriteFileBytes(dir.File("in.fasta"), ">a\nACNRy?\n>b\nAC-T-G\n");
  WriteFileBytes(dir.File("gaps.fasta"), ">a\nAC----\n>b\nAC-T-G\n");
  ASSERT_EQ(
      RunPackCommand(dir, "--missing-as-gap in.fasta -o in.sav").exit_code, 0);
  ASSERT_EQ(RunPackCommand(dir, "gaps.fasta -o gaps.sav").exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("in.sav")),
            ReadFileBytes(dir.File("gaps.sav")));
}

// A count at the end of a sequence line is refused and not skipped as if it were a blank. The
// blank before it is allowed but takes a column, hence column 6.
TEST(PackCommand, NumberedSequenceLinesAreRefused) {
  TempDir dir;
  WriteFileBytes(dir.File("numbered.fasta"), ">a\nACGT 4\n>b\nACGA 4\n");
  const CommandResult run = RunPackCommand(dir, "numbered.fasta -o out.sav");
  EXPECT_EQ(run.exit_code, kPackRefused);
  EXPECT_EQ(run.err,
            "peltrix-pack: numbered.fasta:2: column 6 holds '4', which is not "
            "a sequence character: a sequence holds letters and - . ? ~ * "
            "only\n");
  EXPECT_FALSE(FileIsPresent(dir.File("out.sav")));
}

}  // namespace
}  // namespace peltrix::pack
