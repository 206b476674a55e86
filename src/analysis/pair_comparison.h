#ifndef PELTRIX_ANALYSIS_PAIR_COMPARISON_H_
#define PELTRIX_ANALYSIS_PAIR_COMPARISON_H_

#include <concepts>
#include <cstdint>
#include <string_view>

#include "analysis/site_count.h"
#include "store/program.h"
#include "store/sequence_table.h"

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

// The pair's three report lines to the field sink `out`
// (text/field_sink.h): the numbers and names of sequences i and j, the
// number of gap runs with the size of each of `runs`, and the counts with
// the percentage difference. The names are written by store::WriteName.
template <typename Sink, std::integral Number, std::integral Count,
          typename Runs>
void WritePairLines(Sink& out, Number i, std::string_view name_i, Number j,
                    std::string_view name_j, Count sites, Count transitions,
                    Count transversions, Count gap_runs, const Runs& runs,
                    long double percent_difference) {
  out.Integer(i, 3);
  out.Text(" ", 0);
  store::WriteName(out, name_i, 17);
  out.Text("  vs  ", 0);
  out.Integer(j, 3);
  out.Text(" ", 0);
  store::WriteName(out, name_j, 17);
  out.LineEnd();

  out.Text("  # of gaps ", 0);
  out.Integer(gap_runs, 0);
  out.Text("  their sizes:", 0);
  out.IntegerList(runs, " ");
  out.LineEnd();

  out.Text("Total = ", 0);
  out.Integer(sites, 0);
  out.Text(" Transi = ", 0);
  out.Integer(transitions, 0);
  out.Text("  Transv = ", 0);
  out.Integer(transversions, 0);
  out.Text("   % diff = ", 0);
  out.Real(percent_difference, 6, 2);
  out.LineEnd();
}

}  // namespace peltrix::analysis

#endif  // PELTRIX_ANALYSIS_PAIR_COMPARISON_H_
