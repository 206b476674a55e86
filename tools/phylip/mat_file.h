#ifndef PELTRIX_TOOLS_PHYLIP_MAT_FILE_H_
#define PELTRIX_TOOLS_PHYLIP_MAT_FILE_H_

#include <string>
#include <string_view>
#include <vector>

#include "output/matrix_file_layout.h"
#include "problem.h"

// Reads the lower-triangle matrix file that peltrix writes; its layout is
// in output/matrix_file_layout.h.
namespace peltrix::phylip {

// One distance field as it stands in the file.
struct Distance {
  std::string text;  // the field without its leading blanks: "0.023", "NAN"
  double value = 0;  // NaN for "NAN", an infinity for "INF" and "-INF"
};

struct MatFile {
  std::vector<std::string> names;  // names[k] is sequence k + 1
  // rows[i - 2][j - 1] is the distance of sequences j and i, j < i.
  std::vector<std::vector<Distance>> rows;

  // The line numbers, counted from 1, of the name of sequence `number` and
  // of the row of sequence `number` (2 to n).
  static int NameLine(int number) { return number + 1; }
  int RowLine(int number) const {
    return static_cast<int>(names.size()) + number;
  }
};

using Problem = tools::Problem;

// The width of one distance field.
inline constexpr std::size_t kFieldWidth = output::kMatrixFieldWidth;

// Parses the file. Lines may end with CR LF or LF alone, the last one also
// with nothing; empty lines after the last row are passed over. False, with
// `problem` naming the line, for a first line that is not a count of at
// least 1, a file that ends early, a row that is not exactly i - 1 fields
// of 7 characters, a field that is not a number with optional sign and
// decimals, NAN or INF, and anything after the last row.
bool ParseMatFile(std::string_view text, MatFile& mat, Problem& problem);

}  // namespace peltrix::phylip

#endif  // PELTRIX_TOOLS_PHYLIP_MAT_FILE_H_
