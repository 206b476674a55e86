#include "pack_command.h"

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

CommandResult RunPackCommand(const TempDir& dir, const std::string& arguments) {
  return RunInDirectory(dir.path(),
                        ShellQuoted(PELTRIX_PACK_BINARY) + " " + arguments);
}

constexpr const char* kGood = ">one\nACGT\nAC\n>two\nAC-TTA\n";

TEST(PackCommand, WritesTheSaveFileFromFileOrStandardInput) {
  TempDir dir;
  WriteFileBytes(dir.File("in.fasta"), kGood);
  const CommandResult to_file = RunPackCommand(dir, "-o out.sav in.fasta");
  ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_EQ(to_file.err, "");
  const std::string saved = ReadFileBytes(dir.File("out.sav"));
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(static_cast<unsigned char>(saved[0]), 0xFD);

  const CommandResult piped = RunPackCommand(dir, "- < in.fasta");
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, saved);
}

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

TEST(PackCommand, WrongCommandLineExitsWithUsage) {
  TempDir dir;
  const CommandResult run = RunPackCommand(dir, "--bogus x");
  EXPECT_EQ(run.exit_code, kPackUsage);
  EXPECT_NE(run.err.find("unknown option --bogus"), std::string::npos);
  EXPECT_NE(run.err.find("--help"), std::string::npos);
}

TEST(PackCommand, HelpNamesTheTrailingCharacter) {
  TempDir dir;
  const CommandResult run = RunPackCommand(dir, "--help");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, PackHelp());
  EXPECT_NE(run.out.find("extra trailing character, a hyphen '-'"),
            std::string::npos);
}

}  // namespace
}  // namespace peltrix::pack
