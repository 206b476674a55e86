#ifndef PELTRIX_OUTPUT_MATRIX_FILE_LAYOUT_H_
#define PELTRIX_OUTPUT_MATRIX_FILE_LAYOUT_H_

#include <concepts>
#include <string_view>

#include "store/sequence_table.h"

// The layout of the matrix files written beside a report, shared by their
// writers (the program's and peltrix-dist's) and by the readers of
// peltrix-phylip.
//
// The lower-triangle ".mat" file: the number of sequences n, their n names
// one a line, then for i = 2 to n a line of the i - 1 distances of sequence
// i to sequences 1 to i - 1. The upper-triangle ".ut" file: the n names, an
// empty line, then for i = 1 to n a line of i - 1 blank fields and the
// distances of sequence i to sequences i + 1 to n.
//
// Each distance is a number with kMatrixDecimals decimals right-aligned in
// kMatrixFieldWidth characters, with nothing between fields: a value may fill
// its whole field. Lines end with CR LF. Names are written by
// store::WriteName.
//
// The writers below take a field sink (text/field_sink.h) and number the
// sequences from 1; `distance_of(j)` gives the distance of the row's
// sequence to sequence j.
namespace peltrix::output {

inline constexpr int kMatrixFieldWidth = 7;
inline constexpr int kMatrixDecimals = 3;

// The first line of a ".mat" file: the number of sequences.
template <typename Sink>
void WriteMatCountLine(Sink& out, std::integral auto count) {
  out.Integer(count, 0);
  out.LineEnd();
}

// The line of one name, in either file.
template <typename Sink>
void WriteMatrixNameLine(Sink& out, std::string_view name) {
  store::WriteName(out, name, 0);
  out.LineEnd();
}

// Row i (2 to n) of a ".mat" file: the distances to sequences 1 to i - 1.
template <typename Sink, std::integral Number, typename DistanceOf>
void WriteMatRow(Sink& out, Number i, const DistanceOf& distance_of) {
  for (Number j = 1; j < i; ++j) {
    out.Real(distance_of(j), kMatrixFieldWidth, kMatrixDecimals);
  }
  out.LineEnd();
}

// Row i (1 to n) of a ".ut" file: i - 1 blank fields, then the distances
// to sequences i + 1 to n.
template <typename Sink, std::integral Number, typename DistanceOf>
void WriteUpperRow(Sink& out, Number i, Number n,
                   const DistanceOf& distance_of) {
  for (Number block = 1; block < i; ++block) {
    out.Text("", kMatrixFieldWidth);
  }
  for (Number j = i + 1; j <= n; ++j) {
    out.Real(distance_of(j), kMatrixFieldWidth, kMatrixDecimals);
  }
  out.LineEnd();
}

}  // namespace peltrix::output

#endif  // PELTRIX_OUTPUT_MATRIX_FILE_LAYOUT_H_
