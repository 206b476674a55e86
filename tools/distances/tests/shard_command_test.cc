// peltrix-dist --shard and peltrix-dist merge as a user runs them: the
// merge of the shards of a run writes that run's bytes in every format, and
// every set of shards that is not one whole run is refused, with nothing
// written.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "random_alignment.h"
#include "run_command.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using peltrix::testing::FileIsPresent;
using peltrix::testing::ReadFileBytes;
using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;
using testing::AlignmentShape;
using testing::RandomAlignment;
using testing::ToFasta;
using tools::testing::CommandResult;
using tools::testing::RunInDirectory;
using tools::testing::ShellQuoted;

// Commands pass through a shell, so the path is quoted once here and can then be joined into any
// command line.
const std::string kDist = ShellQuoted(PELTRIX_DIST_BINARY);

// Commands run inside the test's own temporary directory, which is why they can use bare names
// such as aln.fasta and part1.shard, and why no test sees another's shards.
class ShardCommand : public ::testing::Test {
 protected:
  CommandResult Run(const std::string& command) {
    return RunInDirectory(dir_.path(), command);
  }

  // The words joined with blanks, as one command.
  CommandResult Run(std::initializer_list<std::string_view> words) {
    // The words are not quoted, and callers rely on it: one word may hold several arguments, a
    // pattern such as part*.shard, a $(...) or nothing at all.
    return Run(tools::testing::JoinedWords(words));
  }

  // Writes the N shards part1.shard ... of `options` on `input` with
  // `threads` threads.
  void MakeShards(const std::string& options, std::uint64_t parts,
                  const std::string& input = "aln.fasta",
                  const std::string& threads = "2") {
    // Old shards go first, since later commands pick up part*.shard and leftovers of a run with
    // more parts would join in. The `exit 9` stops at the first failing part; without it the loop
    // would report only the status of the last one. `input` comes last and unquoted, so it can
    // also be a redirection such as "- < aln.fasta".
    const CommandResult made =
        Run("rm -f part*.shard; for k in $(seq " + std::to_string(parts) +
            "); do " + kDist + " --shard $k/" + std::to_string(parts) + " " +
            options + " -t " + threads + " -o part$k.shard " + input +
            " || exit 9; done");
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }

  void WriteAlignment(std::uint64_t seed, const AlignmentShape& shape,
                      const std::string& name = "aln.fasta") {
    ASSERT_TRUE(
        WriteFileBytes(dir_.File(name), ToFasta(RandomAlignment(seed, shape))));
  }

  // Expects merge of `shards` to be refused with exit 1, `message` among
  // its lines and no output written.
  void ExpectRefused(const std::string& shards, const std::string& message) {
    SCOPED_TRACE(shards);
    // The empty word sends the merge to standard output, the other to a file; a refusal must leave
    // both untouched.
    for (const std::string_view output : {"", "-o merged.tsv"}) {
      const CommandResult merged = Run({kDist, "merge", output, shards});
      EXPECT_EQ(merged.exit_code, 1);
      // The text is searched for with its program prefix and line end, so the message must run to
      // the end of its line while other lines may stand around it.
      EXPECT_NE(merged.err.find("peltrix-dist: " + message + "\n"),
                std::string::npos)
          << merged.err;
      EXPECT_NE(merged.err.find("peltrix-dist: nothing written\n"),
                std::string::npos)
          << merged.err;
      EXPECT_EQ(merged.out, "");
      EXPECT_FALSE(FileIsPresent(dir_.File("merged.tsv")));
    }
  }

  TempDir dir_;
};

TEST_F(ShardCommand, MergeWritesTheBytesOfTheWholeRunInEveryFormat) {
  // Each set of options that change figures, with the formats that take it.
  struct Figures {
    std::string options;
    bool counts_only_formats;  // --min-sites: mat and report refuse it
  };
  // The '?' is quoted for the shell, which would otherwise treat it as a file name pattern.
  const Figures figure_sets[] = {
      {"", false},
      {"--complete-deletion --range 15-380 --gap '-?'", false},
      {"--gap '-?' --min-sites 250", true},
  };
  const std::string formats[] = {
      "--format tsv",
      "--format tsv --max-distance 0.35",
      "--format phylip --undefined -1 --digits 4",
      "--format phylip-lower --undefined 9 --relaxed-names",
      "--format mat",
      "--format report",
  };
  AlignmentShape shape;
  shape.sequences = 13;  // 12 rows, 78 pairs
  shape.length = 400;
  shape.gap_opening = 0.02;
  // Gap runs are written with either character, so --gap '-?' has runs of '?' to act on.
  shape.gaps = "-?";
  WriteAlignment(5, shape);
  for (const Figures& figures : figure_sets) {
    // One part is the whole run in a single shard. With 90 parts for 78 pairs at least 12 parts
    // hold no pair, and `ls` lists part10.shard before part2.shard, so the merge gets the parts
    // out of order.
    for (const std::uint64_t parts : {1, 2, 7, 90}) {
      for (const bool report : {false, true}) {
        if (report && figures.counts_only_formats) continue;
        SCOPED_TRACE(figures.options + ", " + std::to_string(parts) + " parts" +
                     (report ? ", report shards" : ""));
        // Shards made with --format report also hold the gap-run lengths. They are merged into the
        // other formats as well, which must come out as if the lengths were not there.
        MakeShards(figures.options + (report ? " --format report" : ""), parts);
        for (const std::string& format : formats) {
          const bool is_report = format == "--format report";
          // Plain shards lack the gap-run lengths a report needs; that refusal is tested in
          // RefusesShardsThatAreNotOneWholeRun.
          if (is_report && !report) continue;
          if (figures.counts_only_formats &&
              (is_report || format == "--format mat")) {
            continue;
          }
          SCOPED_TRACE(format);
          // The whole run needs the figure options, while the merge below is given the format
          // alone: the shards record the rest.
          const CommandResult whole =
              Run({kDist, figures.options, format, "aln.fasta"});
          ASSERT_EQ(whole.exit_code, 0) << whole.err;
          // The shards in another order than their parts.
          const CommandResult merged =
              Run({kDist, "merge", format, "-o merged $(ls part*.shard)"});
          ASSERT_EQ(merged.exit_code, 0) << merged.err;
          EXPECT_EQ(merged.err, "");
          // Compared inside EXPECT_TRUE so that a difference does not print both outputs in full.
          EXPECT_TRUE(ReadFileBytes(dir_.File("merged")) == whole.out)
              << "the merge differs from the whole run";
        }
      }
    }
  }
}

TEST_F(ShardCommand, PartsOfManyRowsCountAsTheWholeRun) {
  // Enough rows for the counting's tiles of rows and blocks of a whole run,
  // with part boundaries inside them.
  AlignmentShape shape;
  // 75 sequences make 75 * 74 / 2 = 2,775 pairs, so an even share is 925 pairs for 3 parts and
  // about 347 for 8.
  shape.sequences = 75;
  shape.length = 700;
  WriteAlignment(21, shape);
  const CommandResult whole = Run(kDist + " -t 3 aln.fasta");
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  for (const std::uint64_t parts : {3, 8}) {
    MakeShards("", parts, "aln.fasta", "3");
    const CommandResult merged = Run(kDist + " merge part*.shard");
    ASSERT_EQ(merged.exit_code, 0) << merged.err;
    EXPECT_TRUE(merged.out == whole.out) << parts << " parts differ";
  }
}

TEST_F(ShardCommand, AnEmptyRunAndStandardInputToo) {
  // A single sequence has no pair: every part is empty, and the merge
  // still writes the run's head and end.
  ASSERT_TRUE(WriteFileBytes(dir_.File("one.fasta"), ">only\nACGT-ACGT\n"));
  // Three parts share 0 pairs. They are made without --format report, so the formats tried below
  // leave the report out.
  MakeShards("", 3, "one.fasta");
  for (const std::string format : {"tsv", "phylip", "mat"}) {
    const CommandResult whole = Run({kDist, "--format", format, "one.fasta"});
    const CommandResult merged =
        Run({kDist, "merge -t 1 --format", format, "part*.shard"});
    // The exit code is held against the whole run's, not against 0: the merge has to end as that
    // run does, whatever that is for an input without pairs.
    EXPECT_EQ(merged.exit_code, whole.exit_code) << merged.err;
    EXPECT_EQ(merged.out, whole.out) << format;
  }
  // Shards read from standard input, with threads unlike the merge's.
  AlignmentShape shape;
  shape.sequences = 6;
  WriteAlignment(8, shape);
  // The redirection belongs to the command inside the loop, so each of the 4 parts reads the
  // alignment from its start. The whole run below reads the same file by name, so the output must
  // not depend on how the input was given.
  MakeShards("--format report", 4, "- < aln.fasta", "1");
  const CommandResult whole = Run(kDist + " --format report aln.fasta");
  const CommandResult merged =
      Run(kDist + " merge --format report -t 3 part*.shard");
  ASSERT_EQ(merged.exit_code, 0) << merged.err;
  EXPECT_EQ(merged.out, whole.out);
}

TEST_F(ShardCommand, RefusesShardsThatAreNotOneWholeRun) {
  AlignmentShape shape;
  // 9 sequences make 36 pairs, 12 for each of 3 parts; the truncation message below depends on
  // that number.
  shape.sequences = 9;
  WriteAlignment(1, shape);
  shape.divergence = 0.3;
  WriteAlignment(2, shape, "other.fasta");
  MakeShards("", 3);
  // The steps below overwrite part2.shard again and again while parts 1 and 3 stay as they are, so
  // each set is wrong in its second part only. The copies in keep/ remain a whole run for the end
  // of the test.
  ASSERT_EQ(Run("mkdir keep && cp part*.shard keep/").exit_code, 0);
  ExpectRefused("part1.shard part3.shard", "part 2 of 3 is missing");
  // The same file given twice is a repeated part, even though parts 1 to 3 are all there.
  ExpectRefused("part1.shard part2.shard part3.shard part2.shard",
                "part2.shard: part 2 of 3 again, already in part2.shard");

  const std::string whole = ReadFileBytes(dir_.File("part2.shard"));
  // Losing the last 20 bytes leaves 11 of the 12 pairs complete, which is the count the message
  // gives.
  ASSERT_TRUE(WriteFileBytes(dir_.File("part2.shard"),
                             whole.substr(0, whole.size() - 20)));
  ExpectRefused("part1.shard part2.shard part3.shard",
                "part2.shard: truncated: it ends after 11 of its 12 pairs");

  ASSERT_EQ(Run(kDist + " --shard 2/3 -o part2.shard other.fasta").exit_code,
            0);
  ExpectRefused("part1.shard part2.shard part3.shard",
                "part2.shard: made from another input than part1.shard");

  // The input is aln.fasta again, so the options are the only difference left from part 1.
  ASSERT_EQ(
      Run(kDist + " --shard 2/3 --complete-deletion -o part2.shard aln.fasta")
          .exit_code,
      0);
  ExpectRefused("part1.shard part2.shard part3.shard",
                "part2.shard: made with other options than part1.shard "
                "(--complete-deletion: complete deletion, not pairwise "
                "deletion)");

  // Same input and same options, but cut into 4 parts: now only the number of parts disagrees.
  ASSERT_EQ(Run(kDist + " --shard 2/4 -o part2.shard aln.fasta").exit_code, 0);
  ExpectRefused("part1.shard part2.shard part3.shard",
                "part2.shard: part 2 of 4, but part1.shard is part 1 of 3");

  // Shards without the gap-run lengths cannot make a report.
  const CommandResult report =
      Run(kDist + " merge --format report -o merged keep/part*.shard");
  EXPECT_EQ(report.exit_code, 1);
  // Here standard error is this one message and nothing else, so ExpectRefused, which also looks
  // for the "nothing written" line, does not fit.
  EXPECT_EQ(report.err,
            "peltrix-dist: --format report needs the lengths of the gap runs, "
            "which these shards do not hold: make them with --format report\n");
  EXPECT_FALSE(FileIsPresent(dir_.File("merged")));
  // The same shards merge in the default format, so the refusal above was about the report and not
  // about the shards.
  EXPECT_EQ(Run(kDist + " merge keep/part*.shard").exit_code, 0);
}

TEST_F(ShardCommand, RefusesAWrongCommandLine) {
  AlignmentShape shape;
  shape.sequences = 4;
  WriteAlignment(3, shape);
  struct Case {
    std::string command;
    std::string message;
  };
  // No shard is made in this test, so the merge commands naming part1.shard must be refused from
  // their words alone, before the file is looked for.
  const Case cases[] = {
      {"--shard 0/4 -o p aln.fasta",
       "--shard 0/4: K must be a whole number from 1 to 4, or auto"},
      {"--shard 4 -o p aln.fasta", "--shard 4: expected K/N or auto/N"},
      {"--shard auto/4 -o p aln.fasta",
       "--shard auto/4: SLURM_ARRAY_TASK_ID is not set (auto takes the part "
       "from a Slurm job array: sbatch --array=1-4)"},
      {"--shard 1/2 --format phylip --digits 3 -o p aln.fasta",
       "option --digits is for merge: a shard holds the counts, merge writes "
       "the format"},
      {"--shard 1/2 --max-distance 0.1 -o p aln.fasta",
       "option --max-distance is for merge: a shard holds the counts, merge "
       "writes the format"},
      {"--shard 1/2 -o p.gz aln.fasta",
       "-o p.gz: a shard file is not compressed; give a name without .gz"},
      {"merge --gap N part1.shard",
       "option --gap does not apply to merge (the shards record it: give it "
       "when making them)"},
      {"merge --min-sites=5 part1.shard",
       "option --min-sites does not apply to merge (the shards record it: "
       "give it when making them)"},
      {"merge --format mat --digits 3 part1.shard",
       "option --digits does not apply to --format mat (it is for phylip "
       "only)"},
      {"merge --format", "option --format needs a value"},
      {"merge", "no shard files given"},
      {"merge - ", "merge reads shard files, not standard input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The variable is removed because the test may itself run inside a Slurm array job, where
    // auto/4 would find an index.
    const CommandResult result =
        Run("env -u SLURM_ARRAY_TASK_ID " + kDist + " " + c.command);
    // A wrong command line ends with 2, while shards that do not fit together end with 1.
    EXPECT_EQ(result.exit_code, 2);
    // Only the first line is compared; more may follow it.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
              "peltrix-dist: " + c.message);
    EXPECT_FALSE(FileIsPresent(dir_.File("p")));
  }
  // 0 and 5 lie just outside the parts 1 to 4, and x is no number.
  for (const std::string index : {"0", "5", "x"}) {
    const CommandResult result = Run({"SLURM_ARRAY_TASK_ID=" + index, kDist,
                                      "--shard auto/4 -o p aln.fasta"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
              "peltrix-dist: --shard auto/4: SLURM_ARRAY_TASK_ID is \"" +
                  index +
                  "\", not a part from 1 to 4 (submit the array as "
                  "--array=1-4)");
  }
  // With the index, auto is the part it names.
  ASSERT_EQ(Run("SLURM_ARRAY_TASK_ID=3 " + kDist +
                " --shard auto/4 -o auto.shard aln.fasta && " + kDist +
                " --shard 3/4 -o three.shard aln.fasta")
                .exit_code,
            0);
  // Equal bytes also mean that a shard keeps no trace of the way its part was chosen or of its own
  // file name.
  EXPECT_EQ(ReadFileBytes(dir_.File("auto.shard")),
            ReadFileBytes(dir_.File("three.shard")));
}

}  // namespace
}  // namespace peltrix::dist
