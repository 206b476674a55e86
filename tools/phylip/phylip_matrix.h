#ifndef PELTRIX_TOOLS_PHYLIP_PHYLIP_MATRIX_H_
#define PELTRIX_TOOLS_PHYLIP_PHYLIP_MATRIX_H_

#include <cstddef>
#include <optional>
#include <string>

#include "phylip/mat_file.h"
#include "phylip/phylip_names.h"

// Writes the distances of a matrix file as a PHYLIP distance matrix: the
// number of sequences on the first line, then one row per sequence, its
// name and its distances, each distance as it stood in the matrix file.
namespace peltrix::phylip {

struct PhylipOptions {
  // The lower triangle (row i holds the distances to sequences 1 to i - 1)
  // instead of the full square matrix with zeros on its diagonal.
  bool lower_triangle = false;
  // Each name whole, padded to the longest one, instead of cut or padded to
  // exactly 10 characters.
  bool relaxed_names = false;
  // NumberedName(k, n) for sequence k of n instead of its name.
  bool number_names = false;
  // What to write for a saturated pair; without it such a pair is refused.
  std::optional<std::string> saturated = std::nullopt;
};

// The distance peltrix writes for a saturated pair, one too different for
// the estimate.
inline constexpr double kSaturatedDistance = 200.0;

// Gives the PHYLIP text in `out`, lines ending with LF, the names as
// MakeNameFields writes them. False, with `problem` naming the line of the
// matrix file, when a distance is NAN, infinite or, without `saturated`,
// kSaturatedDistance (naming the pair), and when MakeNameFields refuses the
// names.
bool FormatPhylip(const MatFile& mat, const PhylipOptions& options,
                  std::string& out, Problem& problem);

}  // namespace peltrix::phylip

#endif  // PELTRIX_TOOLS_PHYLIP_PHYLIP_MATRIX_H_
