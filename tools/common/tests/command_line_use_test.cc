// The command line every companion command shares, as a user meets it:
// --version, -h for --help, and the hint at the option meant.
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "run_command.h"
#include "support/temp_dir.h"

namespace peltrix::tools {
namespace {

using peltrix::testing::TempDir;
using peltrix::tools::testing::CommandResult;
using peltrix::tools::testing::RunInDirectory;
using peltrix::tools::testing::ShellQuoted;

struct Typo {
  const char* typed;
  const char* meant;  // empty: no hint
};

struct Tool {
  const char* name;
  const char* binary;
  Typo typos[4];  // the command's own options
};

const Tool kTools[] = {
    {"peltrix-pack",
     PELTRIX_PACK_BINARY,
     {{"--rnaa", "--rna"},
      {"--missing-as-gaps", "--missing-as-gap"},
      {"--colums", "--columns"},
      {"--columns=1-5", "--columns"}}},
    {"peltrix-phylip",
     PELTRIX_PHYLIP_BINARY,
     {{"--lowre", "--lower"},
      {"--number-name", "--number-names"},
      {"--saturate", "--saturated"},
      {"--names-tabel", "--names-table"}}},
    {"peltrix-dist",
     PELTRIX_DIST_BINARY,
     {{"--fromat", "--format"},
      {"--fromat=tsv", "--format"},
      {"--quite", "--quiet"},
      {"--min-site", "--min-sites"}}},
};

// Typos every command answers alike.
const Typo kCommonTypos[] = {
    {"--hepl", "--help"}, {"--verison", "--version"},
    {"-help", "--help"},  {"--frobnicate", ""},
    {"-x", ""},           {"--versions", "--version"},
};

// Runs one command in a directory of its own. The binary's path is quoted for the shell, but
// `arguments` is passed as it stands, so the shell splits it into words.
CommandResult RunTool(const Tool& tool, const std::string& arguments) {
  TempDir dir;
  return RunInDirectory(dir.path(), ShellQuoted(tool.binary) + " " + arguments);
}

// The short form is compared with the long one's output, so the help text can change freely as
// long as both print the same and name --version.
TEST(CompanionCommandLine, VersionAndShortHelpAnswerAlone) {
  for (const Tool& tool : kTools) {
    SCOPED_TRACE(tool.name);
    const CommandResult version = RunTool(tool, "--version");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string(tool.name) + " " PELTRIX_VERSION "\n");
    EXPECT_EQ(version.err, "");

    const CommandResult help = RunTool(tool, "--help");
    const CommandResult short_help = RunTool(tool, "-h");
    EXPECT_EQ(short_help.exit_code, 0);
    EXPECT_EQ(short_help.out, help.out);
    EXPECT_EQ(short_help.err, "");
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
  }
}

// No file "in" is made, yet the whole error text must be the message on the option: the command
// line is refused before the input is missed.
TEST(CompanionCommandLine, AMistypedOptionIsNamedWithTheOneMeant) {
  for (const Tool& tool : kTools) {
    // Four typos of the command's own and the six common ones make ten runs a command.
    std::vector<Typo> typos(std::begin(tool.typos), std::end(tool.typos));
    typos.insert(typos.end(), std::begin(kCommonTypos), std::end(kCommonTypos));
    for (const Typo& typo : typos) {
      SCOPED_TRACE(std::string(tool.name) + " " + typo.typed);
      const CommandResult run = RunTool(tool, std::string(typo.typed) + " in");
      // For "--rnaa" this becomes "peltrix-pack: unknown option --rnaa; did you mean --rna?", then
      // the line pointing to --help. With "--columns=1-5" the typed text is quoted whole, but the
      // hint names only "--columns".
      std::string expected =
          std::string(tool.name) + ": unknown option " + typo.typed;
      if (*typo.meant != '\0') {
        expected += "; did you mean " + std::string(typo.meant) + "?";
      }
      expected += "\nTry '" + std::string(tool.name) +
                  " --help' for more information.\n";
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_EQ(run.err, expected);
      EXPECT_EQ(run.out, "");
    }
  }
}

}  // namespace
}  // namespace peltrix::tools
