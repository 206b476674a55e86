// Inputs without end, or far too long, given to both companion commands:
// each is refused at once, within little memory, and writes nothing.
#include <string>

#include "gtest/gtest.h"
#include "run_command.h"
#include "support/temp_dir.h"

namespace peltrix::tools {
namespace {

using peltrix::testing::FileIsPresent;
using peltrix::testing::TempDir;
using peltrix::tools::testing::CommandResult;
using peltrix::tools::testing::RunInDirectory;
using peltrix::tools::testing::ShellQuoted;

// The address space each command gets: a small part of what reading any of
// these inputs whole would take. AddressSanitizer reserves far more address
// space than this for itself, so there the commands run without the limit
// and only the refusal is checked.
std::string Limited(const char* binary) {
#if defined(PELTRIX_UNDER_ASAN)
  return ShellQuoted(binary);
#else
  return "prlimit --as=67108864 " + ShellQuoted(binary);
#endif
}

TEST(BoundedInput, EndlessOrHugeInputIsRefusedAtOnce) {
  const std::string pack = Limited(PELTRIX_PACK_BINARY);
  const std::string phylip = Limited(PELTRIX_PHYLIP_BINARY);
  // An endless run of one character, on one line.
  const std::string endless_a = "yes A | tr -d '\\n'";
  const struct {
    std::string command;  // writes "out" when it succeeds
    const char* message_part;
  } cases[] = {
      {pack + " /dev/zero -o out",
       "/dev/zero:1: column 1 holds the byte 0x00: this is not a FASTA text "
       "file"},
      {"yes '>a' | " + pack + " - -o out",
       "standard input:22: sequence 22 (\"a\") is one too many: peltrix loads "
       "at most 21 sequences"},
      {"{ printf '>a\\n'; " + endless_a + "; } | " + pack + " - -o out",
       "standard input:1: sequence 1 (\"a\") has more than 17999 positions"},
      {"{ printf '>a\\n'; " + endless_a + "; } | " + pack +
           " --columns 1-10 - -o out",
       "sequence 1 (\"a\") has more than 10000000 positions; that is the "
       "longest sequence read"},
      {"{ printf '>'; " + endless_a + "; } | " + pack + " - -o out",
       "standard input:1: this header line is longer than 4096 bytes"},
      {"{ printf '>a\\nAC\\n'; yes ' '; } | " + pack + " - -o out",
       "the input goes on past 1597974 bytes, more than 21 sequences of at "
       "most 17999 positions and their header lines can take"},
      {phylip + " /dev/zero -o out",
       "/dev/zero: the input is longer than 2912 bytes, the most a matrix "
       "file of 21 sequences takes"},
      {"yes name | " + phylip + " - -o out",
       "standard input: the input is longer than 2912 bytes"},
      {"{ printf '2\\r\\n'; " + endless_a + "; } | " + phylip + " - -o out",
       "standard input: the input is longer than 2912 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    const CommandResult run = RunInDirectory(
        dir.path(), "timeout 60 sh -c " + ShellQuoted(c.command));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(c.message_part), std::string::npos) << run.err;
    EXPECT_FALSE(FileIsPresent(dir.File("out")));
  }
}

}  // namespace
}  // namespace peltrix::tools
