#ifndef PELTRIX_OUTPUT_MATRIX_FILE_LAYOUT_H_
#define PELTRIX_OUTPUT_MATRIX_FILE_LAYOUT_H_

// The layout of the matrix files written beside a report, shared by their
// writer and by the readers of peltrix-phylip.
//
// The lower-triangle ".mat" file: the number of sequences n, their n names
// one a line, then for i = 2 to n a line of the i - 1 distances of sequence
// i to sequences 1 to i - 1. The upper-triangle ".ut" file: the n names, an
// empty line, then for i = 1 to n a line of i - 1 blank fields and the
// distances of sequence i to sequences i + 1 to n.
//
// Each distance is a number with kMatrixDecimals decimals right-aligned in
// kMatrixFieldWidth characters, with nothing between fields: a value may fill
// its whole field. Lines end with CR LF.
namespace peltrix::output {

inline constexpr int kMatrixFieldWidth = 7;
inline constexpr int kMatrixDecimals = 3;

}  // namespace peltrix::output

#endif  // PELTRIX_OUTPUT_MATRIX_FILE_LAYOUT_H_
