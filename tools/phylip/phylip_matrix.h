#ifndef PELTRIX_TOOLS_PHYLIP_PHYLIP_MATRIX_H_
#define PELTRIX_TOOLS_PHYLIP_PHYLIP_MATRIX_H_

#include <cstddef>
#include <optional>
#include <string>

#include "phylip/mat_file.h"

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
  // NumberedName(k) for sequence k instead of its name.
  bool number_names = false;
  // What to write for a saturated pair; without it such a pair is refused.
  std::optional<std::string> saturated = std::nullopt;
};

// The distance peltrix writes for a saturated pair, one too different for
// the estimate.
inline constexpr double kSaturatedDistance = 200.0;

// "S01" for sequence 1: S and the number with two digits, the width of
// kMaxMatSequences, so that all are as wide.
std::string NumberedName(int number);

// Gives the PHYLIP text in `out`, lines ending with LF. False, with
// `problem` naming the line of the matrix file, when a distance is NAN,
// infinite or, without `saturated`, kSaturatedDistance (naming the pair),
// and, unless names are numbered, when two names are equal (with strict
// names: once cut to 10 characters and padded), and, with relaxed names,
// for an empty name or one holding a blank.
bool FormatPhylip(const MatFile& mat, const PhylipOptions& options,
                  std::string& out, Problem& problem);

// The table of numbered names: for each sequence a line of NumberedName,
// a tab and its name, ending with LF. False, with `problem` naming the
// line, for a name holding a tab or another control character.
bool FormatNamesTable(const MatFile& mat, std::string& out, Problem& problem);

}  // namespace peltrix::phylip

#endif  // PELTRIX_TOOLS_PHYLIP_PHYLIP_MATRIX_H_
