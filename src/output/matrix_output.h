#ifndef PELTRIX_OUTPUT_MATRIX_OUTPUT_H_
#define PELTRIX_OUTPUT_MATRIX_OUTPUT_H_

#include <concepts>

#include "store/program.h"

namespace peltrix::output {

// Appends the lower-triangle block of distances to `program.ReportFile`;
// then, while `program.AskMatrixFiles` is set, asks for the ".mat" and the
// ".ut" file, each answer overwriting the flag, and writes each file asked
// for beside the report (or as "Dmatrix" in the current directory for a
// report on the console). A matrix file that would be the open report itself,
// or that is the loaded save file under any name, is not written; a screen
// line says so. Every failure stops the program with the run-time error.
void WriteMatrixOutputs(store::Program& program);

// The report's block of distances, to a field sink (text/field_sink.h),
// sequences numbered from 1.

// The header of n sequences: three blanks, then the column numbers 1 to
// n - 1, each in width 7 and followed by a blank.
template <typename Sink>
void WriteMatrixBlockHeader(Sink& out, std::integral auto count) {
  out.Text("   ", 0);
  for (decltype(count) k = 1; k < count; ++k) {
    out.Integer(k, 7);
    out.Text(" ", 0);
  }
  out.LineEnd();
}

// Row i (2 to n): i in width 3, two blanks, then `distance_of(j)`, the
// distance of sequences j and i, for j = 1 to i - 1, each in width 8 with
// 3 decimals.
template <typename Sink, std::integral Number, typename DistanceOf>
void WriteMatrixBlockRow(Sink& out, Number i, const DistanceOf& distance_of) {
  out.Integer(i, 3);
  out.Text("  ", 0);
  for (Number j = 1; j < i; ++j) out.Real(distance_of(j), 8, 3);
  out.LineEnd();
}

}  // namespace peltrix::output

#endif  // PELTRIX_OUTPUT_MATRIX_OUTPUT_H_
