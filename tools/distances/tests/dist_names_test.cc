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
// Entry i is kNames[i] with each control byte replaced by one '?', so both lists keep the same
// order and each pair the same length. Only the control byte itself goes: the escape sequence
// "\x1b[2J" leaves "?[2J". The s suffix in kNames matters for "zero\0byte"s, since a plain literal
// would end at the zero byte.
const std::vector<std::string> kShown = {
    "line?feed", "carriage?return", "tab?here",
    "?[2Jclear", "zero?byte",       "del?",
};

// The control bytes of `text` but its line ends (LF, or CR LF when
// `crlf`) and, when `tabs`, its tabs.
std::string ControlBytes(const std::string& text, bool tabs,
                         bool crlf = false) {
  std::string found;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // Without the cast, a byte from 0x80 up is negative where char is signed, compares below 0x20
    // and would count as a control byte.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || (tabs && c == '\t')) continue;
    // Only a CR directly before an LF is passed over; the LF itself is skipped on the next turn. A
    // lone CR, as from "carriage\rreturn", is still reported.
    if (crlf && text.compare(at, 2, "\r\n") == 0) continue;
    if (byte < 0x20 || byte == 0x7f) found += c;
  }
  return found;
}

// Returns one part more than there are separators, so an empty text gives one empty part and a
// text ending in the separator gives an empty last part: "a\nb\n" becomes "a", "b" and "". The
// line counts below rely on that last part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find(separator, at)) != std::string::npos;
       at = end + 1)
    parts.push_back(text.substr(at, end - at));
  parts.push_back(text.substr(at));
  return parts;
}

// Gives each test its own directory with an in.sav whose sequences carry kNames, in that order.
// Tests may therefore index kNames and kShown by sequence position.
class DistNames : public ::testing::Test {
 protected:
  void SetUp() override {
    const TextAlignment text = RandomAlignment(
        40, {.sequences = kNames.size(), .length = 300, .gap_opening = 0.01});
    SaveFileBuilder builder;
    // Only the rows of the random alignment are used; its own names are replaced by kNames.
    for (std::size_t s = 0; s < kNames.size(); ++s)
      builder.Add(kNames[s], text.rows[s]);
    // A fatal failure in SetUp keeps the test body from running, so no test works on a missing
    // in.sav.
    ASSERT_TRUE(builder.WriteTo(dir_.File("in.sav")));
  }

  // The command runs inside the temporary directory, so file names in `arguments` are relative to
  // it. Only the path of the binary is quoted; `arguments` is added as it stands and can hold
  // several options.
  CommandResult Run(const std::string& arguments) {
    return RunInDirectory(dir_.path(),
                          ShellQuoted(PELTRIX_DIST_BINARY) + " " + arguments);
  }

  TempDir dir_;
};

TEST_F(DistNames, TsvRowsKeepTheirColumns) {
  const CommandResult tsv = Run("in.sav");
  ASSERT_EQ(tsv.exit_code, 0) << tsv.err;
  // Tabs are let through here because they separate the columns; a tab left in a name is caught by
  // the field count below.
  EXPECT_EQ(EscapeBytes(ControlBytes(tsv.out, true)), "");
  std::vector<std::string> rows = Split(tsv.out, '\n');
  ASSERT_EQ(rows.back(), "");
  rows.pop_back();
  const std::size_t n = kNames.size();
  // A header and one row for each unordered pair: six names give 1 + 6 * 5 / 2 = 16 rows.
  ASSERT_EQ(rows.size(), 1 + n * (n - 1) / 2);
  // Row 0 is the header. The row number advances with j, so rows 1 to 5 pair the first name with
  // the others and row 6 is the second name with the third.
  std::size_t row = 1;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j, ++row) {
      const std::vector<std::string> fields = Split(rows[row], '\t');
      // A tab written from "tab\there" would make a 17th field. The assertion also guards the
      // indexing of fields 2 and 3.
      ASSERT_EQ(fields.size(), 16u) << EscapeBytes(rows[row]);
      EXPECT_EQ(fields[2], kShown[i]);
      EXPECT_EQ(fields[3], kShown[j]);
    }
  }
}

TEST_F(DistNames, EveryMatrixAndTheReportWriteQuestionMarks) {
  const std::size_t n = kNames.size();
  const std::size_t pairs = n * (n - 1) / 2;
  // With six names there are 15 pairs, so the report has 6 + 1 + 8 * 15 + 6 = 133 lines and the
  // mat file 1 + 6 + 5 = 12. A name_width of 10 matches the cut of strict PHYLIP names,
  // "carriage?r" for "carriage?return"; 64 is longer than any of the names, so they are looked for
  // whole.
  const struct {
    std::string options;
    std::size_t lines;  // a name that broke its line would add one
    bool crlf;
    std::size_t name_width;  // 0: no names written
  } formats[] = {
      {"--format phylip", n + 1, false, 10},
      {"--format phylip-lower --relaxed-names", n + 1, false, 64},
      {"--format phylip --number-names --names-table names.tsv", n + 1, false,
       0},
      {"--format mat --gap -", 1 + n + (n - 1), true, 64},
      // The listing, the whole-length line, the blocks and the distances.
      {"--format report --gap -", n + 1 + 8 * pairs + n, true, 64},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.options);
    const CommandResult result = Run(f.options + " -o out in.sav");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string out = ReadFileBytes(dir_.File("out"));
    // None of these outputs may hold a tab, so tabs count as control bytes here.
    EXPECT_EQ(EscapeBytes(ControlBytes(out, false, f.crlf)), "");
    // The extra part is the empty one after the last line end. Splitting at LF counts CR LF lines
    // correctly too, as the CR merely stays at the end of its part.
    EXPECT_EQ(Split(out, '\n').size(), f.lines + 1) << EscapeBytes(out);
    for (std::size_t s = 0; s < n && f.name_width > 0; ++s) {
      EXPECT_NE(out.find(kShown[s].substr(0, f.name_width)), std::string::npos)
          << kShown[s];
    }
  }
  // names.tsv is left from the one format above that asks for a table. The fixed "S0" is right
  // only for up to nine names.
  std::string table;
  for (std::size_t s = 0; s < kNames.size(); ++s)
    table += "S0" + std::to_string(s + 1) + "\t" + kShown[s] + "\n";
  EXPECT_EQ(EscapeBytes(ReadFileBytes(dir_.File("names.tsv"))),
            EscapeBytes(table));
}

TEST_F(DistNames, MessagesNameTheSequencesWithQuestionMarks) {
  // The second pair has names that differ as stored, by 0x07 and 0x1b, but are both "x?" once
  // written, so they must be refused as equal. The third has 12 bases against 4 and gives no
  // options, so the error arises while the input is read.
  const struct {
    const char* what;
    std::string first_name, first_bases, second_name, second_bases;
    std::string options;
    std::string message;
  } cases[] = {
      {"a pair without K", "gap\x1b[31m", "ACGT----A", "\a bell", "----ACGTA",
       "--format phylip",
       "peltrix-dist: pair.sav: the pair of sequence 1 (\"gap?[31m\") and "
       "sequence 2 (\"? bell\") has no distance K (no_sites); --undefined "
       "VALUE writes VALUE for such pairs\n"},
      {"names equal once written", "x\x07", "ACGTACGT", "x\x1b", "ACGTACGA",
       "--format phylip",
       "sequence 1 (\"x?\") and sequence 2 (\"x?\") have the same name"},
      {"the reader's: unequal lengths", "long\r", "ACGTACGTACGT", "short\n",
       "ACGT", "", "\"short?\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SaveFileBuilder builder;
    builder.Add(c.first_name, c.first_bases).Add(c.second_name, c.second_bases);
    ASSERT_TRUE(builder.WriteTo(dir_.File("pair.sav")));
    const CommandResult refused = Run(c.options + " pair.sav");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(EscapeBytes(ControlBytes(refused.err, false)), "");
    // The message is searched for within the error output, so a case may give only the fragment
    // that holds the names.
    EXPECT_NE(refused.err.find(c.message), std::string::npos)
        << EscapeBytes(refused.err);
  }
}

}  // namespace
}  // namespace peltrix::dist
