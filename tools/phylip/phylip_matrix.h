#ifndef PELTRIX_TOOLS_PHYLIP_PHYLIP_MATRIX_H_
#define PELTRIX_TOOLS_PHYLIP_PHYLIP_MATRIX_H_

#include <cstddef>
#include <string>

#include "mat_file.h"

// Writes the distances of a matrix file as a PHYLIP distance matrix: the
// number of sequences on the first line, then one row per sequence, its
// name and its distances, each distance as it stood in the matrix file.
namespace peltrix::phylip {

inline constexpr std::size_t kStrictNameWidth = 10;

struct PhylipOptions {
  // The lower triangle (row i holds the distances to sequences 1 to i - 1)
  // instead of the full square matrix with zeros on its diagonal.
  bool lower_triangle = false;
  // Each name whole, padded to the longest one, instead of cut or padded to
  // exactly 10 characters.
  bool relaxed_names = false;
};

// Gives the PHYLIP text in `out`, lines ending with LF. False, with
// `problem` naming the line of the matrix file, when a distance is NAN or
// infinite (naming the pair), when two names are equal (with strict names:
// once cut to 10 characters and padded), and, with relaxed names, for an
// empty name or one holding a blank.
bool FormatPhylip(const MatFile& mat, const PhylipOptions& options,
                  std::string& out, Problem& problem);

}  // namespace peltrix::phylip

#endif  // PELTRIX_TOOLS_PHYLIP_PHYLIP_MATRIX_H_
