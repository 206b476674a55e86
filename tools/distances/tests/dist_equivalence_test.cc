// peltrix-dist --format mat and report against the files peltrix writes:
// random alignments within the limits of peltrix, packed by peltrix-pack,
// through a scripted peltrix session and through peltrix-dist, from the
// FASTA file and from the save file.
#include <gtest/gtest.h>

#include <string>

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
using testing::TextAlignment;
using testing::ToFasta;
using tools::testing::CommandResult;
using tools::testing::RunInDirectory;
using tools::testing::ShellQuoted;

struct EquivalenceCase {
  const char* what;
  std::uint64_t seed;
  AlignmentShape shape;
  char gap_answer;
  int range_from = 0;  // 0: the whole length
  int range_to = 0;
  bool long_names = false;
};

TEST(DistEquivalence, MatAndReportAreTheFilesOfPeltrix) {
  const EquivalenceCase cases[] = {
      {"the largest alignment",
       21,
       {.sequences = 21,
        .length = 17999,
        .gap_opening = 0.003,
        .longest_gap = 40},
       '-'},
      {"two sequences of one position",
       22,
       {.sequences = 2, .length = 1, .gap_opening = 0.3, .longest_gap = 1},
       '-'},
      {"one sequence", 23, {.sequences = 1, .length = 50}, '-'},
      {"gaps written '.'",
       24,
       {.sequences = 7, .length = 900, .gap_opening = 0.02, .gaps = "."},
       '.'},
      {"gaps written n and N, answered n",
       25,
       {.sequences = 9, .length = 1200, .gap_opening = 0.01, .gaps = "nN"},
       'n'},
      {"saturated pairs and pairs without sites",
       26,
       {.sequences = 12,
        .length = 400,
        .gap_opening = 0.02,
        .longest_gap = 400,
        .divergence = 1.0},
       '-'},
      {"names of 64 bytes, with blanks",
       27,
       {.sequences = 5, .length = 3000},
       '-',
       0,
       0,
       true},
      {"a range",
       28,
       {.sequences = 6, .length = 3000, .gap_opening = 0.01},
       '-',
       250,
       2800},
      {"a range past the end",
       29,
       {.sequences = 4, .length = 700, .gap_opening = 0.01},
       '-',
       600,
       9000},
  };
  for (const EquivalenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    TextAlignment text = RandomAlignment(c.seed, c.shape);
    if (c.long_names) {
      for (std::size_t s = 0; s < text.names.size(); ++s) {
        text.names[s] = std::string(60, 'a' + static_cast<char>(s)) + " x " +
                        std::to_string(s);
      }
    }
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("in.fasta"), ToFasta(text)));
    const CommandResult pack = RunInDirectory(
        dir.path(), ShellQuoted(PELTRIX_PACK_BINARY) + " -o in.sav in.fasta");
    ASSERT_EQ(pack.exit_code, 0) << pack.err;

    // Gap character, save file, report, whole length or the range, the
    // lower matrix, no upper triangle, and no other segment.
    std::string answers =
        std::string(1, c.gap_answer) + "\nin.sav\nreport.txt\n";
    if (c.range_from > 0) {
      answers += "n" + std::to_string(c.range_from) + "\n" +
                 std::to_string(c.range_to) + "\nynn";
    } else {
      answers += "yyn";
    }
    ASSERT_TRUE(WriteFileBytes(dir.File("answers"), answers));
    const CommandResult session = RunInDirectory(
        dir.path(), "setsid -w " + ShellQuoted(PELTRIX_BINARY) + " < answers");
    ASSERT_EQ(session.exit_code, 0) << session.out << session.err;
    ASSERT_TRUE(FileIsPresent(dir.File("report.mat"))) << session.out;
    const std::string report = ReadFileBytes(dir.File("report.txt"));
    const std::string mat = ReadFileBytes(dir.File("report.mat"));
    ASSERT_FALSE(report.empty());

    std::string options = "--gap " + ShellQuoted(std::string(1, c.gap_answer));
    if (c.range_from > 0) {
      options += " --range " + std::to_string(c.range_from) + "-" +
                 std::to_string(c.range_to);
    }
    for (const char* input : {"in.fasta", "in.sav"}) {
      SCOPED_TRACE(input);
      for (const char* format : {"report", "mat"}) {
        const CommandResult dist = RunInDirectory(
            dir.path(), ShellQuoted(PELTRIX_DIST_BINARY) + " -t 3 --format " +
                            format + " " + options + " -o out " + input);
        ASSERT_EQ(dist.exit_code, 0) << dist.err;
        EXPECT_EQ(ReadFileBytes(dir.File("out")),
                  std::string(format) == "mat" ? mat : report)
            << format;
      }
    }
  }
}

}  // namespace
}  // namespace peltrix::dist
