#ifndef PELTRIX_TOOLS_PHYLIP_MAT_FILE_H_
#define PELTRIX_TOOLS_PHYLIP_MAT_FILE_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/problem.h"
#include "output/matrix_file_layout.h"
#include "store/sequence_table.h"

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

// What a matrix file of peltrix holds at most: its sequences and the bytes
// of one name.
inline constexpr int kMaxMatSequences = store::MaxSequences;
inline constexpr std::size_t kMaxMatNameBytes = store::kNameCapacity;

// The most bytes a matrix file of kMaxMatSequences sequences takes: the
// count line, the names and the rows of distances, each line with CR LF,
// and room for a few empty lines at the end (kSlackBytes for the count
// line and as many for the end).
inline constexpr std::size_t kSlackBytes = 8;
constexpr std::size_t MaxMatFileBytes() {
  std::size_t bytes =
      2 * kSlackBytes + kMaxMatSequences * (kMaxMatNameBytes + 2);
  for (int i = 2; i <= kMaxMatSequences; ++i) {
    bytes += static_cast<std::size_t>(i - 1) * kFieldWidth + 2;
  }
  return bytes;
}

// Parses the file. Lines may end with CR LF or LF alone, the last one also
// with nothing; empty lines after the last row are passed over. False, with
// `problem` naming the line, for a first line that is not a count of 1 to
// kMaxMatSequences, a file that ends early, a name longer than
// kMaxMatNameBytes, a row that is not exactly i - 1 fields of 7
// characters, a field that is not a number with optional sign and
// decimals, NAN or INF, and anything after the last row.
bool ParseMatFile(std::string_view text, MatFile& mat, Problem& problem);

}  // namespace peltrix::phylip

#endif  // PELTRIX_TOOLS_PHYLIP_MAT_FILE_H_
