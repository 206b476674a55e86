#ifndef PELTRIX_STORE_PROGRAM_H_
#define PELTRIX_STORE_PROGRAM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "store/distance_matrix.h"
#include "store/sequence_table.h"
#include "text/console.h"
#include "text/text_output.h"

namespace peltrix::store {

// The alignment positions a pass compares, counted from 1, inclusive. In a
// whole-length pass `BeginPosition` is 1 and each pair runs to its own
// common length; `EndPosition` is then not used.
struct AnalysisRange {
  bool WholeLength = true;
  std::int16_t BeginPosition = 1;
  std::int16_t EndPosition = 0;
};

// The counts of the pair being compared.
struct PairCounts {
  std::int16_t Sites = 0;  // compared sites
  std::int16_t Transitions = 0;
  std::int16_t Transversions = 0;
  std::int16_t GapRuns = 0;  // lengths stored in the gap-run list
  // The same three counts as doubles, set after the pair's last position;
  // the estimate reads only these.
  double TransitionsValue = 0;
  double TransversionsValue = 0;
  double SitesValue = 0;
};

// The lengths of the closed gap runs of the current pair, in the order they
// closed. Its capacity is reserved once for the longest possible pair, so
// comparing a pair never allocates.
using GapRunList = std::vector<std::int16_t>;

// The program-wide store that the operations of a run share.
struct Program {
  explicit Program(text::Console& c) : console(c) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  text::Console& console;

  unsigned char GapCharacter = '-';
  SequenceTable table;
  DistanceMatrix matrix;

  AnalysisRange range;
  text::TextOutput ReportFile;
  std::string ReportFileName;  // empty for the console
  bool AskMatrixFiles = true;

  PairCounts counts;
  GapRunList gap_runs;
};

}  // namespace peltrix::store

#endif  // PELTRIX_STORE_PROGRAM_H_
