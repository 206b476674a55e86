// Names with control bytes (line ends, tabs, escape sequences, zero
// bytes) through every output and message of peltrix-dist: each such byte
// is written as '?', so that no name can split a row or a line or send a
// control sequence to the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "random_alignment.h"
#include "run_command.h"
#include "support/escape_bytes.h"
#include "support/save_file_builder.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using namespace std::string_literals;
using peltrix::testing::EscapeBytes;
using peltrix::testing::ReadFileBytes;
using peltrix::testing::SaveFileBuilder;
using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;
using testing::RandomAlignment;
using testing::TextAlignment;
using tools::testing::CommandResult;
using tools::testing::RunInDirectory;
using tools::testing::ShellQuoted;

// The names a save file can hold and a FASTA file cannot.
const std::vector<std::string> kNames = {
    "line\nfeed"s,   "carriage\rreturn"s, "tab\there"s,
    "\x1b[2Jclear"s, "zero\0byte"s,       "del\x7f"s,
};
const std::vector<std::string> kShown = {
    "line?feed", "carriage?return", "tab?here",
    "?[2Jclear", "zero?byte",       "del?",
};

// The bytes of `text` that are control bytes other than the line feed and,
// when `tabs`, the tab.
std::string ControlBytes(const std::string& text, bool tabs) {
  std::string found;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || (tabs && c == '\t')) continue;
    if (byte < 0x20 || byte == 0x7f) found += c;
  }
  return found;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find(separator, at)) != std::string::npos;
       at = end + 1)
    parts.push_back(text.substr(at, end - at));
  parts.push_back(text.substr(at));
  return parts;
}

class DistNames : public ::testing::Test {
 protected:
  void SetUp() override {
    const TextAlignment text = RandomAlignment(
        40, {.sequences = kNames.size(), .length = 300, .gap_opening = 0.01});
    SaveFileBuilder builder;
    for (std::size_t s = 0; s < kNames.size(); ++s)
      builder.Add(kNames[s], text.rows[s]);
    ASSERT_TRUE(builder.WriteTo(dir_.File("in.sav")));
  }

  CommandResult Run(const std::string& arguments) {
    return RunInDirectory(dir_.path(),
                          ShellQuoted(PELTRIX_DIST_BINARY) + " " + arguments);
  }

  TempDir dir_;
};

TEST_F(DistNames, TsvRowsKeepTheirColumns) {
  const CommandResult tsv = Run("in.sav");
  ASSERT_EQ(tsv.exit_code, 0) << tsv.err;
  EXPECT_EQ(EscapeBytes(ControlBytes(tsv.out, true)), "");
  std::vector<std::string> rows = Split(tsv.out, '\n');
  ASSERT_EQ(rows.back(), "");
  rows.pop_back();
  const std::size_t n = kNames.size();
  ASSERT_EQ(rows.size(), 1 + n * (n - 1) / 2);
  std::size_t row = 1;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j, ++row) {
      const std::vector<std::string> fields = Split(rows[row], '\t');
      ASSERT_EQ(fields.size(), 16u) << EscapeBytes(rows[row]);
      EXPECT_EQ(fields[2], kShown[i]);
      EXPECT_EQ(fields[3], kShown[j]);
    }
  }
}

TEST_F(DistNames, EveryMatrixAndTheReportWriteQuestionMarks) {
  for (const std::string format :
       {"--format phylip", "--format phylip-lower --relaxed-names",
        "--format phylip --number-names --names-table names.tsv",
        "--format mat --gap -", "--format report --gap -"}) {
    SCOPED_TRACE(format);
    const CommandResult result = Run(format + " -o out in.sav");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string out = ReadFileBytes(dir_.File("out"));
    const bool crlf = format.find("mat") != std::string::npos ||
                      format.find("report") != std::string::npos;
    std::string without_line_ends = out;
    if (crlf) {
      std::string kept;
      for (std::size_t at = 0; at < out.size(); ++at) {
        if (out.compare(at, 2, "\r\n") == 0) continue;
        kept += out[at];
      }
      without_line_ends = kept;
    }
    EXPECT_EQ(EscapeBytes(ControlBytes(without_line_ends, false)), "");
    if (format.find("number-names") == std::string::npos) {
      EXPECT_NE(out.find(kShown[3].substr(0, 9)), std::string::npos)
          << EscapeBytes(out);
    }
  }
  std::string table;
  for (std::size_t s = 0; s < kNames.size(); ++s)
    table += "S0" + std::to_string(s + 1) + "\t" + kShown[s] + "\n";
  EXPECT_EQ(EscapeBytes(ReadFileBytes(dir_.File("names.tsv"))),
            EscapeBytes(table));
}

TEST_F(DistNames, MessagesNameTheSequencesWithQuestionMarks) {
  // Sequences 1 and 2 share no site.
  SaveFileBuilder builder;
  builder.Add("gap\x1b[31m", "ACGT----A").Add("\a bell", "----ACGTA");
  ASSERT_TRUE(builder.WriteTo(dir_.File("apart.sav")));
  const CommandResult undefined = Run("--format phylip apart.sav");
  EXPECT_EQ(undefined.exit_code, 1);
  EXPECT_EQ(EscapeBytes(undefined.err),
            EscapeBytes("peltrix-dist: apart.sav: the pair of sequence 1 "
                        "(\"gap?[31m\") and sequence 2 (\"? bell\") has no "
                        "distance K (no_sites); --undefined VALUE writes "
                        "VALUE for such pairs\n"));

  SaveFileBuilder same;
  same.Add("x\x07", "ACGTACGT").Add("x\x1b", "ACGTACGA");
  ASSERT_TRUE(same.WriteTo(dir_.File("same.sav")));
  const CommandResult collision = Run("--format phylip same.sav");
  EXPECT_EQ(collision.exit_code, 1);
  EXPECT_EQ(EscapeBytes(ControlBytes(collision.err, false)), "");
  EXPECT_NE(collision.err.find("sequence 1 (\"x?\") and sequence 2 (\"x?\") "
                               "have the same name"),
            std::string::npos)
      << EscapeBytes(collision.err);

  // The reader's messages too: sequences of unequal length.
  SaveFileBuilder unequal;
  unequal.Add("long\r", "ACGTACGTACGT").Add("short\n", "ACGT");
  ASSERT_TRUE(unequal.WriteTo(dir_.File("unequal.sav")));
  const CommandResult refused = Run("unequal.sav");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(EscapeBytes(ControlBytes(refused.err, false)), "");
  EXPECT_NE(refused.err.find("\"short?\""), std::string::npos)
      << EscapeBytes(refused.err);
}

}  // namespace
}  // namespace peltrix::dist
