#include "analysis/pair_comparison.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "analysis/distance_estimate.h"
#include "analysis/site_count.h"
#include "text/checked_fields.h"
#include "text/field_sink.h"

namespace peltrix::analysis {
namespace {

// The longest sequence the loader accepts; a pair of common length L closes
// at most L / 2 gap runs.
constexpr std::size_t kLongestSequence = 17999;
constexpr std::size_t kGapRunCapacity = kLongestSequence / 2 + 1;

// The positions of a record's bases that belong to it.
std::span<const unsigned char> BasesOf(const store::SequenceRecord& record) {
  const std::size_t length = std::min<std::size_t>(
      std::max<int>(record.Length, 0), record.Bases.size());
  return {record.Bases.data(), length};
}

}  // namespace

std::uint16_t MinWord(std::uint16_t a, std::uint16_t b) {
  return b < a ? b : a;
}

int LastPosition(const store::AnalysisRange& range, int common_length) {
  if (range.WholeLength) return common_length;
  return std::min<int>(range.EndPosition, common_length);
}

void ComparePairs(store::Program& program) {
  GapRunList<ReportCounter> runs;
  runs.reserve(kGapRunCapacity);
  const int count = program.table.Count;
  text::TextOutput& screen = program.console.screen;
  for (int i = 1; i <= count - 1; ++i) {
    for (int j = i + 1; j <= count; ++j) {
      text::WriteTextOrStop(screen, "Analyzing ", 0);
      text::WriteIntegerOrStop(screen, i, 0);
      text::WriteTextOrStop(screen, " vs ", 0);
      text::WriteIntegerOrStop(screen, j, 0);
      text::WriteLineEndOrStop(screen);

      const store::SequenceRecord& first = program.table.Sequence(i);
      const store::SequenceRecord& second = program.table.Sequence(j);
      const int common_length =
          MinWord(static_cast<std::uint16_t>(first.Length),
                  static_cast<std::uint16_t>(second.Length));
      const int begin =
          program.range.WholeLength ? 1 : program.range.BeginPosition;
      const PairCounts<ReportCounter> counts =
          CountPair(BasesOf(first), BasesOf(second), begin,
                    LastPosition(program.range, common_length), runs);

      text::CheckedFieldSink report(program.ReportFile);
      WritePairLines(
          report, i, first.Name, j, second.Name, counts.Sites,
          counts.Transitions, counts.Transversions, counts.GapRuns, runs,
          PercentDifference(counts.TransitionsValue, counts.TransversionsValue,
                            counts.SitesValue));
      program.matrix(i, j) =
          EstimateDistance(program.ReportFile, counts.TransitionsValue,
                           counts.TransversionsValue, counts.SitesValue);
    }
  }
  // The pass ends with the report's full buffers in the file: a failed one
  // stops the program here, in the pass, at the step that filled it.
  text::WriteGatheredFiles();
}

}  // namespace peltrix::analysis
