// peltrix-dist --format mat and report against the files peltrix writes:
// random alignments within the limits of peltrix, packed by peltrix-pack
// (or written as a save file directly), through a scripted peltrix session
// and through peltrix-dist, from the FASTA file and from the save file.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "random_alignment.h"
#include "run_command.h"
#include "support/escape_bytes.h"
#include "support/save_file_builder.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using peltrix::testing::EscapeBytes;
using peltrix::testing::FileIsPresent;
using peltrix::testing::ReadFileBytes;
using peltrix::testing::SaveFileBuilder;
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

// The report and lower matrix file of a scripted peltrix session on
// in.sav in `dir`.
struct PeltrixFiles {
  std::string report;
  std::string mat;
};

PeltrixFiles RunPeltrix(const TempDir& dir, char gap_answer, int range_from,
                        int range_to) {
  // Gap character, save file, report, whole length or the range, the
  // lower matrix, no upper triangle, and no other segment.
  std::string answers = std::string(1, gap_answer) + "\nin.sav\nreport.txt\n";
  if (range_from > 0) {
    answers += "n" + std::to_string(range_from) + "\n" +
               std::to_string(range_to) + "\nynn";
  } else {
    answers += "yyn";
  }
  EXPECT_TRUE(WriteFileBytes(dir.File("answers"), answers));
  const CommandResult session = RunInDirectory(
      dir.path(), "setsid -w " + ShellQuoted(PELTRIX_BINARY) + " < answers");
  EXPECT_EQ(session.exit_code, 0) << session.out << session.err;
  EXPECT_TRUE(FileIsPresent(dir.File("report.mat"))) << session.out;
  PeltrixFiles files{ReadFileBytes(dir.File("report.txt")),
                     ReadFileBytes(dir.File("report.mat"))};
  EXPECT_FALSE(files.report.empty());
  return files;
}

// Where `written` first differs from `expected`, with the bytes around it
// escaped: the files are large and may hold control bytes.
std::string FirstDifference(const std::string& written,
                            const std::string& expected) {
  std::size_t at = 0;
  while (at < written.size() && at < expected.size() &&
         written[at] == expected[at])
    ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "first difference at byte " + std::to_string(at) + " of " +
         std::to_string(written.size()) + " (expected " +
         std::to_string(expected.size()) + "):\n  written  " +
         EscapeBytes(written.substr(from, 80)) + "\n  expected " +
         EscapeBytes(expected.substr(from, 80));
}

// peltrix-dist --format report and mat with `options` on each of `inputs`
// in `dir` give exactly `files`.
void ExpectDistWrites(const TempDir& dir, const std::string& options,
                      const std::vector<std::string>& inputs,
                      const PeltrixFiles& files) {
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    for (const std::string_view format : {"report", "mat"}) {
      std::string command = ShellQuoted(PELTRIX_DIST_BINARY);
      command.append(" -t 3 --format ").append(format).append(" ");
      command.append(options).append(" -o out ").append(input);
      const CommandResult dist = RunInDirectory(dir.path(), command);
      ASSERT_EQ(dist.exit_code, 0) << dist.err;
      const std::string written = ReadFileBytes(dir.File("out"));
      const std::string& expected = format == "mat" ? files.mat : files.report;
      EXPECT_TRUE(written == expected)
          << format << ": " << FirstDifference(written, expected);
    }
  }
}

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

    const PeltrixFiles files =
        RunPeltrix(dir, c.gap_answer, c.range_from, c.range_to);
    if (::testing::Test::HasFailure()) return;

    std::string options = "--gap " + ShellQuoted(std::string(1, c.gap_answer));
    if (c.range_from > 0) {
      options += " --range " + std::to_string(c.range_from) + "-" +
                 std::to_string(c.range_to);
    }
    ExpectDistWrites(dir, options, {"in.fasta", "in.sav"}, files);
  }
}

TEST(DistEquivalence, NamesWithControlBytesAreWrittenAsPeltrixWritesThem) {
  using namespace std::string_literals;
  // Names no FASTA file gives: the bell, escape sequences, a zero byte, a
  // tab, line ends and DEL, each written as '?' by both programs.
  const std::string names[] = {"bell\x07name"s, "\x1b[31mred\x1b[0m"s,
                               "zero\0inside"s, "tab\there"s,
                               "line\nfeed\r"s, "del\x7f"s};
  const TextAlignment text = RandomAlignment(
      30, {.sequences = std::size(names), .length = 800, .gap_opening = 0.01});
  SaveFileBuilder builder;
  for (std::size_t s = 0; s < std::size(names); ++s)
    builder.Add(names[s], text.rows[s]);
  TempDir dir;
  ASSERT_TRUE(builder.WriteTo(dir.File("in.sav")));

  const PeltrixFiles files = RunPeltrix(dir, '-', 0, 0);
  if (::testing::Test::HasFailure()) return;
  // The loader leaves out the last character a record stores.
  EXPECT_NE(files.report.find("Seq #1  bell?name = 799 bases\r\n"),
            std::string::npos)
      << EscapeBytes(files.report.substr(0, 300));
  EXPECT_NE(files.mat.find("\r\n?[31mred?[0m\r\nzero?inside\r\n"),
            std::string::npos)
      << EscapeBytes(files.mat);
  ExpectDistWrites(dir, "--gap -", {"in.sav"}, files);
}

}  // namespace
}  // namespace peltrix::dist
