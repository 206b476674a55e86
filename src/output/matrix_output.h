#ifndef PELTRIX_OUTPUT_MATRIX_OUTPUT_H_
#define PELTRIX_OUTPUT_MATRIX_OUTPUT_H_

#include <string_view>

#include "store/distance_matrix.h"
#include "store/program.h"
#include "store/sequence_table.h"
#include "text/text_output.h"

namespace peltrix::output {

// Appends the lower-triangle block of distances to `program.ReportFile`;
// then, while `program.AskMatrixFiles` is set, asks for the ".mat" and the
// ".ut" file, each answer overwriting the flag, and writes each file asked
// for beside the report (or as "Dmatrix" in the current directory for a
// report on the console). A matrix file that would be the open report itself,
// or that is the loaded save file under any name, is not written; a screen
// line says so. Every failure stops the program with the run-time error.
void WriteMatrixOutputs(store::Program& program);

// The writers below use sequences 1 to `table.Count` and the elements
// [i][j], i < j, of `matrix`. Every line is checked: a failure stops the
// program with the run-time error.

// The header of column numbers 1 to n - 1 (width 7 and a blank each), then
// rows 2 to n: the row number in width 3, two blanks and the distances of
// columns 1 to i - 1 in width 8 with 3 decimals.
void WriteMatrixBlock(text::TextOutput& report,
                      const store::SequenceTable& table,
                      const store::DistanceMatrix& matrix);

// The names below are written as PrintableName gives them.

// n, the n names, then rows 2 to n of distances in width 7 with 3 decimals.
void WriteLowerMatrix(text::TextOutput& file, const store::SequenceTable& table,
                      const store::DistanceMatrix& matrix);

// The n names, an empty line, then rows 1 to n: i - 1 blocks of seven
// blanks and the distances of columns i + 1 to n in width 7 with 3 decimals.
void WriteUpperMatrix(text::TextOutput& file, const store::SequenceTable& table,
                      const store::DistanceMatrix& matrix);

}  // namespace peltrix::output

#endif  // PELTRIX_OUTPUT_MATRIX_OUTPUT_H_
