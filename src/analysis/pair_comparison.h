#ifndef PELTRIX_ANALYSIS_PAIR_COMPARISON_H_
#define PELTRIX_ANALYSIS_PAIR_COMPARISON_H_

#include <cstdint>
#include <string_view>

#include "analysis/site_count.h"
#include "store/program.h"
#include "text/text_output.h"

namespace peltrix::analysis {

// The pair loop counts in 16 bits, the width of every count in the report.
using ReportCounter = std::int16_t;

// The smaller of two unsigned 16-bit values: b when b is below a, otherwise
// a. Gives a pair's common length.
std::uint16_t MinWord(std::uint16_t a, std::uint16_t b);

// The last position a pair is compared to: its common length in a
// whole-length pass, otherwise `range.EndPosition` or the common length where
// that is smaller.
int LastPosition(const store::AnalysisRange& range, int common_length);

// Compares every pair i < j of the loaded sequences in the order (1,2),
// (1,3), ..., (n-1,n): writes "Analyzing i vs j" on the screen, the pair's
// block to the report file and stores its distance K in element [i][j] of
// the matrix. A position below 1 starts every pair at position 1. Every
// write is fatal on failure. The counts and gap runs of a pair are the
// loop's own; the gap-run list is reserved once a pass.
void ComparePairs(store::Program& program);

// The pair's three report lines: the names, the gap runs with their sizes,
// the counts with the percentage difference. The names are written as
// PrintableName gives them. Each write is fatal on failure.
void WritePairLines(text::TextOutput& report, int i, std::string_view name_i,
                    int j, std::string_view name_j,
                    const PairCounts<ReportCounter>& counts,
                    const GapRunList<ReportCounter>& runs);

}  // namespace peltrix::analysis

#endif  // PELTRIX_ANALYSIS_PAIR_COMPARISON_H_
