// ComparePairs with EstimateDistance on arbitrary sequences and ranges.
//
// Input: a flags byte, BeginPosition and EndPosition (signed 16-bit,
// little-endian), then the sequences as characters separated by line feeds,
// translated with "-" as the gap character (T, C, A, G, gap, anything else
// give the codes 1 to 6). Empty sequences are left out; two or three are
// compared.
//   flags: bit 0 a whole-length pass; bits 1-6 the length of the names.
//
// Checked for every pair, in the order (1,2), (1,3), ...:
// - the counts against a plain walk of the positions, for CountPair,
//   CountPairBySite and the numbers in the report;
// - the accounting: every position from max(BeginPosition, 1) to the pair's
//   last position is exactly one of a compared site, a unit of a stored run,
//   a unit of the run still open at the end (dropped), or a column where
//   both have a gap; transitions + transversions <= sites; no count above
//   the common length; every stored run >= 1; the run count is the number
//   of lengths;
// - the report block keeps its eight-line layout, each real field right-
//   aligned in its width with its decimals and holding the exact text of
//   its value; the percentage is (transitions + transversions) / sites * 100;
// - the estimate: a pair without sites is NAN throughout, a saturated pair
//   has A = B = 100 and K = 200, any other has finite A, B, K and standard
//   errors that are numbers; the matrix holds K;
// - the screen shows one "Analyzing i vs j" line a pair.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/distance_estimate.h"
#include "analysis/pair_comparison.h"
#include "analysis/site_count.h"
#include "fuzz_check.h"
#include "store/base_codes.h"
#include "store/program.h"
#include "support/escape_bytes.h"
#include "support/exact_real_reference.h"
#include "support/scripted_terminal.h"
#include "text/console.h"
#include "text/io_error.h"
#include "text/program_stop.h"

namespace {

namespace analysis = peltrix::analysis;
namespace store = peltrix::store;
using peltrix::fuzz::Check;
using peltrix::testing::EscapeBytes;

constexpr std::size_t kHeaderBytes = 5;
constexpr std::size_t kMostSequences = 3;
constexpr std::size_t kLongestSequence = 17999;
constexpr std::string_view kRule =
    "-----------------------------------------------------------------";

// The pair's counts by the plain rule, one position at a time.
struct Walk {
  int sites = 0;
  int transitions = 0;
  int transversions = 0;
  std::vector<int> runs;
  int open_run = 0;
};

Walk WalkPair(std::span<const unsigned char> a,
              std::span<const unsigned char> b, int first, int last) {
  Walk walk;
  for (int p = first; p <= last; ++p) {
    const int x = a[p - 1];
    const int y = b[p - 1];
    if (x == store::Gap && y == store::Gap) continue;
    if (x == store::Gap || y == store::Gap) {
      ++walk.open_run;
      continue;
    }
    if (walk.open_run > 0) {
      walk.runs.push_back(walk.open_run);
      walk.open_run = 0;
    }
    ++walk.sites;
    if (x == y) continue;
    if (std::abs(x - y) == 1 && x + y != 5) {
      ++walk.transitions;
    } else {
      ++walk.transversions;
    }
  }
  return walk;
}

std::string Number(int value) { return std::to_string(value); }

using Counts = analysis::PairCounts<std::int16_t>;
using Runs = analysis::GapRunList<std::int16_t>;

void CheckCounts(const Counts& counts, const Runs& runs, const Walk& walk,
                 std::string_view how, const std::string& where) {
  const std::string what = std::string(how) + " counts as the plain walk";
  Check(counts.Sites == walk.sites && counts.Transitions == walk.transitions &&
            counts.Transversions == walk.transversions,
        what, [&] {
          return where + ": " + Number(counts.Sites) + "/" +
                 Number(counts.Transitions) + "/" +
                 Number(counts.Transversions) + ", expected " +
                 Number(walk.sites) + "/" + Number(walk.transitions) + "/" +
                 Number(walk.transversions);
        });
  Check(
      std::equal(runs.begin(), runs.end(), walk.runs.begin(), walk.runs.end()),
      what + " (gap runs)", where);
  Check(counts.GapRuns == static_cast<int>(runs.size()),
        "the run count is the number of lengths", where);
  Check(counts.SitesValue == counts.Sites &&
            counts.TransitionsValue == counts.Transitions &&
            counts.TransversionsValue == counts.Transversions,
        "the double counts equal the integer ones", where);
}

// A real field of `width` with `decimals`: right-aligned, never cut, and
// the exact text of `value`.
void CheckRealField(std::string_view field, int width, int decimals,
                    long double value, const std::string& where) {
  const std::size_t start = field.find_first_not_of(' ');
  const std::string_view text =
      start == std::string_view::npos ? "" : field.substr(start);
  const std::size_t columns = static_cast<std::size_t>(width);
  Check(field.size() == std::max(columns, text.size()),
        "a real field fills its width exactly or is its text alone",
        [&] { return where + ": [" + std::string(field) + "]"; });
  const std::optional<std::string> expected =
      peltrix::testing::ExactRealText(value, decimals);
  Check(expected.has_value() && text == *expected,
        "a real field holds the exact text of its value", [&] {
          return where + ": [" + std::string(text) + "], expected [" +
                 expected.value_or("?") + "]";
        });
}

// Splits a line of three real fields joined by `separator` blanks.
std::vector<std::string> ThreeFields(const std::string& line, int separator,
                                     const std::string& where) {
  static const std::regex two(R"(^( *\S+)  ( *\S+)  ( *\S+)$)");
  static const std::regex one(R"(^( *\S+) ( *\S+) ( *\S+)$)");
  std::smatch match;
  Check(std::regex_match(line, match, separator == 2 ? two : one),
        "an estimate line is three fields",
        [&] { return where + ": [" + EscapeBytes(line) + "]"; });
  return {match[1], match[2], match[3]};
}

bool SameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

std::string RightAligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

void CheckBlock(const std::vector<std::string>& lines, std::size_t from, int i,
                const std::string& name_i, int j, const std::string& name_j,
                const Walk& walk, double k, const std::string& where) {
  Check(lines.size() >= from + 8, "eight report lines a pair", where);
  Check(lines[from] == RightAligned(Number(i), 3) + " " +
                           RightAligned(name_i, 17) + "  vs  " +
                           RightAligned(Number(j), 3) + " " +
                           RightAligned(name_j, 17),
        "line 1 names the pair",
        [&] { return where + ": [" + EscapeBytes(lines[from]) + "]"; });

  // The list of sizes has no bound, so only the head of line 2 goes to the
  // regex; the sizes must be the runs counted, each followed by one blank.
  static const std::regex gaps(R"(^  # of gaps (\d+)  their sizes:$)");
  constexpr std::string_view kSizes = "  their sizes:";
  const std::string& line2 = lines[from + 1];
  const std::size_t head = line2.find(kSizes);
  std::smatch match;
  const std::string line2_head =
      head == std::string::npos ? line2 : line2.substr(0, head + kSizes.size());
  Check(std::regex_match(line2_head, match, gaps), "line 2 lists the gap runs",
        [&] { return where + ": [" + EscapeBytes(line2) + "]"; });
  std::string sizes;
  for (const int run : walk.runs) sizes += Number(run) + " ";
  Check(match[1] == Number(static_cast<int>(walk.runs.size())) &&
            line2.compare(head + kSizes.size(), std::string::npos, sizes) == 0,
        "line 2 shows the runs counted", where);

  static const std::regex totals(
      R"(^Total = (\d+) Transi = (\d+)  Transv = (\d+)   % diff = (.*)$)");
  Check(std::regex_match(lines[from + 2], match, totals),
        "line 3 shows the counts",
        [&] { return where + ": [" + EscapeBytes(lines[from + 2]) + "]"; });
  Check(match[1] == Number(walk.sites) &&
            match[2] == Number(walk.transitions) &&
            match[3] == Number(walk.transversions),
        "line 3 shows the counts counted", where);
  const long double percent =
      walk.sites == 0
          ? std::numeric_limits<long double>::quiet_NaN()
          : (static_cast<long double>(walk.transitions) + walk.transversions) /
                walk.sites * 100.0L;
  CheckRealField(match[4].str(), 6, 2, percent, where + " % diff");

  const analysis::DistanceEstimate estimate = analysis::EstimateFromCounts(
      walk.transitions, walk.transversions, walk.sites);
  Check(lines[from + 3] == "     A            B           K", "line 4", where);
  const std::vector<std::string> parts = ThreeFields(lines[from + 4], 2, where);
  CheckRealField(parts[0], 11, 4, estimate.A, where + " A");
  CheckRealField(parts[1], 11, 4, estimate.B, where + " B");
  CheckRealField(parts[2], 11, 4, estimate.K, where + " K");
  Check(lines[from + 5] == "   SE.-A         SE-B         SE-k", "line 6",
        where);
  const std::vector<std::string> errors =
      ThreeFields(lines[from + 6], 1, where);
  CheckRealField(errors[0], 10, 5, estimate.ErrorA, where + " SE-A");
  CheckRealField(errors[1], 10, 5, estimate.ErrorB, where + " SE-B");
  CheckRealField(errors[2], 10, 5, estimate.ErrorK, where + " SE-K");
  Check(lines[from + 7] == kRule, "line 8 closes the block", where);

  Check(SameDouble(k, estimate.K), "the matrix holds the pair's K", where);
  if (walk.sites == 0) {
    Check(std::isnan(estimate.A) && std::isnan(estimate.B) &&
              std::isnan(estimate.K) && std::isnan(estimate.ErrorA) &&
              std::isnan(estimate.ErrorB) && std::isnan(estimate.ErrorK),
          "a pair without sites has no estimate", where);
    return;
  }
  const double p = static_cast<double>(
      static_cast<long double>(walk.transitions) / walk.sites);
  const double q = static_cast<double>(
      static_cast<long double>(walk.transversions) / walk.sites);
  const double w1 =
      static_cast<double>((1 - 2 * static_cast<long double>(p)) - q);
  const double w2 = static_cast<double>(1 - 2 * static_cast<long double>(q));
  if (!(w1 > 1.0E-4L && w2 > 1.0E-4L)) {
    Check(estimate.A == 100.0 && estimate.B == 100.0 && estimate.K == 200.0,
          "a saturated pair has A = B = 100 and K = 200", where);
    return;
  }
  Check(std::isfinite(estimate.A) && std::isfinite(estimate.B) &&
            std::isfinite(estimate.K),
        "an unsaturated pair has finite A, B and K", where);
  Check(!std::isnan(estimate.ErrorA) && !std::isnan(estimate.ErrorB) &&
            !std::isnan(estimate.ErrorK),
        "an unsaturated pair's standard errors are numbers (variances >= 0)",
        where);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    Check(end != std::string::npos, "the report ends with a line end",
          [&] { return EscapeBytes(text.substr(at)); });
    lines.push_back(text.substr(at, end - at));
    Check(lines.back().find_first_of("\r\n") == std::string::npos,
          "a report line holds no stray line end",
          [&] { return EscapeBytes(lines.back()); });
    at = end + 2;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < kHeaderBytes) return 0;
  const bool whole = (data[0] & 1) != 0;
  const std::size_t name_length = (data[0] >> 1) & 63;
  std::int16_t begin;
  std::int16_t end;
  const std::uint16_t begin_bits =
      static_cast<std::uint16_t>(data[1] | data[2] << 8);
  const std::uint16_t end_bits =
      static_cast<std::uint16_t>(data[3] | data[4] << 8);
  std::memcpy(&begin, &begin_bits, sizeof begin);
  std::memcpy(&end, &end_bits, sizeof end);

  std::vector<std::string_view> texts;
  const std::string_view rest(
      reinterpret_cast<const char*>(data) + kHeaderBytes, size - kHeaderBytes);
  for (std::size_t at = 0;
       at <= rest.size() && texts.size() < kMostSequences;) {
    std::size_t stop = rest.find('\n', at);
    if (stop == std::string_view::npos) stop = rest.size();
    if (stop > at) texts.push_back(rest.substr(at, stop - at));
    at = stop + 1;
  }
  if (texts.size() < 2) return 0;
  for (const std::string_view text : texts) {
    if (text.size() > kLongestSequence) return 0;
  }

  peltrix::text::SetIoError(0);
  peltrix::text::ClearBreak();
  peltrix::testing::ScriptedTerminal screen;
  peltrix::testing::ScriptedTerminal report;
  peltrix::text::Console console(screen);
  auto program = std::make_unique<store::Program>(console);
  program->ReportFile.BindDevice(report);
  program->ReportFile.Create();
  program->range.WholeLength = whole;
  program->range.BeginPosition = whole ? std::int16_t{1} : begin;
  program->range.EndPosition = end;
  store::SequenceTable& table = program->table;
  for (const std::string_view text : texts) {
    auto record = std::make_unique<store::SequenceRecord>();
    record->Length = static_cast<std::int16_t>(text.size());
    std::memcpy(record->Bases.data(), text.data(), text.size());
    store::TranslateBases(*record, '-');
    const int n = table.Count + 1;
    std::string name = "S" + Number(n);
    name.resize(std::max(name.size(), name_length + n), '_');
    record->Name = name.substr(0, 64);
    table.slots[table.Count] = std::move(record);
    ++table.Count;
  }

  analysis::ComparePairs(*program);

  const std::vector<std::string> lines = SplitLines(report.screen());
  const int count = table.Count;
  Check(lines.size() == 4 * static_cast<std::size_t>(count) *
                            static_cast<std::size_t>(count - 1),
        "eight report lines a pair",
        [&] { return Number(static_cast<int>(lines.size())); });
  std::string progress;
  std::size_t block = 0;
  Runs runs;
  for (int i = 1; i < count; ++i) {
    for (int j = i + 1; j <= count; ++j, block += 8) {
      const std::string where = "pair " + Number(i) + "," + Number(j);
      progress += "Analyzing " + Number(i) + " vs " + Number(j) + "\r\n";
      const store::SequenceRecord& first = table.Sequence(i);
      const store::SequenceRecord& second = table.Sequence(j);
      const std::span<const unsigned char> a(
          first.Bases.data(), static_cast<std::size_t>(first.Length));
      const std::span<const unsigned char> b(
          second.Bases.data(), static_cast<std::size_t>(second.Length));
      const int common = std::min<int>(first.Length, second.Length);
      const int from = whole ? 1 : std::max<int>(begin, 1);
      const int last = whole ? common : std::min<int>(end, common);
      const Walk walk = WalkPair(a, b, from, last);

      // The accounting, from the runs stored and columns counted apart.
      Counts counts =
          analysis::CountPair(a, b, program->range.BeginPosition, last, runs);
      CheckCounts(counts, runs, walk, "CountPair", where);
      int both_gaps = 0;
      int trailing_one_gap = 0;
      for (int p = from; p <= last; ++p) {
        const bool gap_a = a[p - 1] == store::Gap;
        const bool gap_b = b[p - 1] == store::Gap;
        if (gap_a && gap_b) {
          ++both_gaps;
        } else if (gap_a || gap_b) {
          ++trailing_one_gap;
        } else {
          trailing_one_gap = 0;
        }
      }
      int stored = 0;
      for (const std::int16_t run : runs) {
        Check(run >= 1, "every stored run is at least 1", where);
        stored += run;
      }
      const int positions = std::max(0, last - from + 1);
      Check(counts.Sites + stored + trailing_one_gap + both_gaps == positions,
            "every position counts exactly once", [&] {
              return where + ": " + Number(counts.Sites) + " sites + " +
                     Number(stored) + " in runs + " + Number(trailing_one_gap) +
                     " dropped + " + Number(both_gaps) + " double gaps, of " +
                     Number(positions);
            });
      Check(counts.Transitions + counts.Transversions <= counts.Sites,
            "transitions + transversions <= sites", where);
      Check(counts.Sites <= common && counts.GapRuns <= common &&
                stored <= common,
            "no count exceeds the common length", where);

      counts = analysis::CountPairBySite(a, b, program->range.BeginPosition,
                                         last, runs);
      CheckCounts(counts, runs, walk, "CountPairBySite", where);

      CheckBlock(lines, block, i, first.Name, j, second.Name, walk,
                 program->matrix(i, j), where);
    }
  }
  Check(screen.screen() == progress, "one progress line a pair",
        [&] { return EscapeBytes(screen.screen()); });
  Check(peltrix::text::PendingIoError() == 0, "no error is left pending");
  return 0;
}
