// Inputs without end, or far too long, given to both companion commands:
// each is refused at once, within little memory, and writes nothing.
#include <algorithm>
#include <csignal>
#include <string>
#include <string_view>
#include <thread>

#include "gtest/gtest.h"
#include "run_command.h"
#include "support/temp_dir.h"

namespace peltrix::tools {
namespace {

using peltrix::testing::FileIsPresent;
using peltrix::testing::TempDir;
using peltrix::tools::testing::CommandResult;
using peltrix::tools::testing::JoinedWords;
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

// What memory or threads running out under an address-space limit does to
// peltrix-dist: a matrix that cannot fit is refused before anything is
// counted, naming its size; anything else is one message, never an abort,
// and no output (nor a temporary file of it) is left.
TEST(BoundedInput, MemoryRunningOutIsOneMessage) {
#if defined(PELTRIX_UNDER_ASAN)
  GTEST_SKIP() << "the address space limit leaves no room for "
                  "AddressSanitizer's own reservations";
#endif
  const std::string dist = ShellQuoted(PELTRIX_DIST_BINARY);
  const std::string limited = "prlimit --as=67108864 " + dist;
  // 5000 one-position sequences: 12497500 pairs, 9 bytes each in a matrix.
  const std::string many =
      "seq 5000 | awk '{ print \">s\" $1; print \"A\" }' > many.fa && ";
  const char* const needs =
      "the matrix of 5000 sequences needs 99980000 bytes of memory, more "
      "than the ";
  // Two sequences of 256 MiB each, in 2 MB of gzip.
  const std::string bomb =
      "{ printf '>a\\n'; head -c 268435456 /dev/zero | tr '\\0' A; "
      "printf '\\n>b\\n'; head -c 268435456 /dev/zero | tr '\\0' A; echo; } "
      "| gzip -1 > bomb.fa.gz && ";
  const struct {
    std::string command;  // writes "out" when it succeeds
    std::string message_part;
  } cases[] = {
      {many + limited + " -t 1 --format phylip many.fa -o out",
       "peltrix-dist: many.fa: the matrix of 5000 sequences"},
      {many + limited + " -t 1 --format mat many.fa -o out", needs},
      {many + dist + " --quiet --shard 1/1 -o many.shard many.fa && " +
           limited + " merge -t 1 --format phylip-lower many.shard -o out",
       needs},
      {bomb + limited + " -t 1 bomb.fa.gz -o out",
       "peltrix-dist: out of memory"},
      {limited + " -t 1 /dev/zero -o out",
       "peltrix-dist: /dev/zero:1: column 1 holds the byte 0x00"},
      // 200000 sequences fit, their matrix does not.
      {"seq 200000 | awk '{ print \">s\" $1; print \"A\" }' > wide.fa && "
       "prlimit --as=1000000000 " +
           dist + " -t 1 --format phylip wide.fa -o out",
       "peltrix-dist: wide.fa: the matrix of 200000 sequences needs "
       "159999200000 bytes of memory, more than the "},
      // The threads start, and then run out of room.
      {many + "prlimit --as=2000000000 " + dist +
           " -t 4096 --format tsv many.fa -o out",
       "peltrix-dist: out of "},
      {many + "prlimit --as=2000000000 " + dist +
           " -t 4096 --format phylip many.fa -o out",
       "peltrix-dist: out of "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    const CommandResult run = RunInDirectory(
        dir.path(), "timeout 120 sh -c " + ShellQuoted(c.command));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err.rfind("peltrix-dist: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message_part), std::string::npos) << run.err;
    // One line: one message, no abort after it.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(FileIsPresent(dir.File("out")));
    for (const std::string& entry :
         peltrix::testing::DirectoryEntries(dir.path())) {
      EXPECT_EQ(entry.find(".out."), std::string::npos) << entry;
    }
  }
}

// Runs of peltrix-dist in a directory of their own whose peak resident
// size is held to what a run takes besides its sequences, whatever their
// number: what the manual states, some 12 MB a thread and 48 MiB for the
// texts waiting their turn.
class PeakMemory : public ::testing::Test {
 protected:
  static constexpr long kThreadKib = 12 * 1024;
  static constexpr long kWaitingKib = 48 * 1024;

  void SetUp() override {
#if defined(PELTRIX_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer's shadow memory is counted as resident";
#endif
  }

  // peltrix-dist with `words` after it, in the test's directory.
  CommandResult Dist(std::string_view words) {
    return RunInDirectory(dir_.path(), JoinedWords({dist_, words}));
  }

  const std::string dist_ = ShellQuoted(PELTRIX_DIST_BINARY);
  const unsigned all_ = std::max(2u, std::thread::hardware_concurrency());
  TempDir dir_;
};

// 1,000,000 one-position sequences: their tsv and a shard of them take a
// block of pairs a thread at a time, never a row or a part whole. The tsv of
// every pair would be terabytes, so it is cut short by a file size limit.
TEST_F(PeakMemory, AMillionSequencesTakeTheManualsMemoryAThread) {
  const CommandResult made = RunInDirectory(
      dir_.path(),
      "seq 1000000 | awk '{ print \">s\" $1; print \"A\" }' > many.fa");
  ASSERT_EQ(made.exit_code, 0);
  // The sequences alone: a shard of one part in a million, 500,000 pairs.
  const CommandResult held =
      Dist("-t 1 --quiet --shard 1/1000000 many.fa -o p.shard");
  ASSERT_EQ(held.exit_code, 0) << held.err;
  ASSERT_GT(held.peak_kib, 0);
  for (const unsigned threads : {1u, all_}) {
    const std::string t = "-t " + std::to_string(threads);
    SCOPED_TRACE(t);
    const CommandResult tsv = RunInDirectory(
        dir_.path(), JoinedWords({"ulimit -c 0; ulimit -f 100000;", dist_, t,
                                  "--quiet many.fa -o out"}));
    EXPECT_EQ(tsv.exit_code, 128 + SIGXFSZ) << tsv.err;
    EXPECT_FALSE(FileIsPresent(dir_.File("out")));
    EXPECT_LE(tsv.peak_kib, held.peak_kib + threads * kThreadKib + kWaitingKib)
        << tsv.peak_kib - held.peak_kib << " KiB besides the sequences";

    const CommandResult shard =
        Dist(JoinedWords({t, "--quiet --shard 1/20000 many.fa -o part.shard"}));
    EXPECT_EQ(shard.exit_code, 0) << shard.err;
    EXPECT_LE(shard.peak_kib,
              held.peak_kib + threads * kThreadKib + kWaitingKib)
        << shard.peak_kib - held.peak_kib << " KiB besides the sequences";
  }
  for (const std::string& entry :
       peltrix::testing::DirectoryEntries(dir_.path())) {
    EXPECT_EQ(entry.find(".out."), std::string::npos) << entry;
  }
}

// A report whose every pair has thousands of gap runs: each thread holds
// the runs of its block only: within 50 MB a thread more.
TEST_F(PeakMemory, AReportOfManyGapRunsTakesTheManualsMemoryAThread) {
  constexpr long kReportThreadKib = 50 * 1024;
  // 200 sequences of 20000 positions, one in ten a gap (by a Lehmer
  // generator): some 2900 gap runs a pair.
  const CommandResult made = RunInDirectory(
      dir_.path(),
      "awk 'BEGIN { x = 1; for (s = 1; s <= 200; ++s) { "
      "printf \">r%d\\n\", s; line = \"\"; "
      "for (p = 1; p <= 20000; ++p) { x = (x * 16807) % 2147483647; "
      "if (x % 10 == 0) line = line \"-\"; "
      "else line = line substr(\"ACGT\", x % 4 + 1, 1) } "
      "print line } }' > runs.fa && grep -c -- '-' runs.fa");
  ASSERT_EQ(made.out, "200\n");
  const std::string commands[] = {
      "--quiet --format report runs.fa -o out",
      "--quiet --format report --shard 2/3 runs.fa -o out",
  };
  const std::string every_thread = "-t " + std::to_string(all_);
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const CommandResult one = Dist(JoinedWords({"-t 1", command}));
    ASSERT_EQ(one.exit_code, 0) << one.err;
    const CommandResult every = Dist(JoinedWords({every_thread, command}));
    ASSERT_EQ(every.exit_code, 0) << every.err;
    EXPECT_LE(every.peak_kib, one.peak_kib + (all_ - 1) * kReportThreadKib);
  }
}

}  // namespace
}  // namespace peltrix::tools
