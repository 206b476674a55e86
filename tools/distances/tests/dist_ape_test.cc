// peltrix-dist with no options on real and synthetic alignments, FASTA and
// PHYLIP, against the figures of R's ape kept in data/ape (written by
// data/ape/ape_k80.R): K and its standard error of every pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_command.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using peltrix::testing::ReadFileBytes;
using peltrix::testing::TempDir;
using tools::testing::CommandResult;
using tools::testing::RunInDirectory;
using tools::testing::ShellQuoted;

const std::string kData = PELTRIX_SOURCE_DIR "/tools/distances/tests/data/ape";

// The tab-separated fields of each line of `text` but the first.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    rows.push_back(std::move(fields));
  }
  return rows;
}

// A figure as written: NaN for ape's NaN and for NA.
double Figure(const std::string& text) {
  if (text == "NA" || text == "NaN") return std::nan("");
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc{} && end == text.data() + text.size()) << text;
  return value;
}

void ExpectClose(double ours, double ape, const std::string& what) {
  if (std::isnan(ape)) {
    EXPECT_TRUE(std::isnan(ours)) << what << ": " << ours << ", ape NaN";
    return;
  }
  EXPECT_NEAR(ours, ape, 1e-12 * std::max(1.0, std::fabs(ape)))
      << what << ": ape " << ape;
}

TEST(DistAgainstApe, GivesApesKAndItsStandardErrorWithNoOption) {
  const struct {
    std::string input;
    std::string figures;  // in kData
  } cases[] = {
      {PELTRIX_SOURCE_DIR "/examples/woodmouse.fasta", "woodmouse.ape.tsv"},
      {kData + "/woodmouse.phy", "woodmouse.ape.tsv"},
      {kData + "/synth8x300.fasta", "synth8x300.ape.tsv"},
      {kData + "/synth8x300.phy", "synth8x300.ape.tsv"},
      {kData + "/barcodes24x200.fasta", "barcodes24x200.ape.tsv"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const CommandResult run =
        RunInDirectory(dir.path(), ShellQuoted(PELTRIX_DIST_BINARY) +
                                       " --quiet " + ShellQuoted(c.input));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto ours = Rows(run.out);
    const auto ape = Rows(ReadFileBytes(kData + "/" + c.figures));
    ASSERT_FALSE(ape.empty());
    ASSERT_EQ(ours.size(), ape.size());
    for (std::size_t r = 0; r < ape.size(); ++r) {
      ASSERT_EQ(ours[r].size(), 16u);
      ASSERT_EQ(ape[r].size(), 4u);
      const std::string pair = ape[r][0] + "," + ape[r][1];
      ASSERT_EQ(ours[r][0] + "," + ours[r][1], pair);
      ExpectClose(Figure(ours[r][13]), Figure(ape[r][2]), "K of " + pair);
      ExpectClose(Figure(ours[r][14]), Figure(ape[r][3]), "se_K of " + pair);
    }
  }
}

}  // namespace
}  // namespace peltrix::dist
