/*
 * Checks a parsed matrix file and writes it as PHYLIP text. FormatPhylip lets CheckDistances look
 * at the stored pairs, then lets MakeNameFields build the names, and appends to `out` only after
 * both succeed, so a refusal leaves it empty. Distances are copied as text; their numeric values
 * serve only to spot NAN, infinite and saturated pairs.
 */
#include "phylip/phylip_matrix.h"

#include <cmath>

namespace peltrix::phylip {
namespace {

constexpr std::size_t kValueWidth = 8;  // a blank, then 7 characters
constexpr std::string_view kDiagonal = "0.000";

std::string Describe(const MatFile& mat, int number) {
  return DescribeSequence(static_cast<std::size_t>(number),
                          mat.names[number - 1]);
}

void PutRight(std::string& out, std::string_view text, std::size_t width) {
  // Text that fills or exceeds the width goes out whole, with no blank before it.
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

bool IsSaturated(const Distance& distance) {
  // The exact comparison works because 200 has an exact double representation, so "200.000" parses
  // to just this value.
  return distance.value == kSaturatedDistance;
}

bool CheckDistances(const MatFile& mat, const PhylipOptions& options,
                    Problem& problem) {
  for (std::size_t r = 0; r < mat.rows.size(); ++r) {
    // Sequence 1 has no row, so r = 1, c = 0 is the pair of sequences 3 and 1.
    const int i = static_cast<int>(r) + 2;
    for (std::size_t c = 0; c < mat.rows[r].size(); ++c) {
      const int j = static_cast<int>(c) + 1;
      const double value = mat.rows[r][c].value;
      // NaN compares unequal to everything, so the saturation test below would let it through.
      if (std::isnan(value)) {
        problem = {mat.RowLine(i),
                   "the distance of " + Describe(mat, j) + " and " +
                       Describe(mat, i) +
                       " is NAN: the pair has no compared site, and tree "
                       "programs need a number for every pair"};
        return false;
      }
      if (std::isinf(value)) {
        problem = {mat.RowLine(i), "the distance of " + Describe(mat, j) +
                                       " and " + Describe(mat, i) +
                                       " is infinite"};
        return false;
      }
      if (IsSaturated(mat.rows[r][c]) && !options.saturated) {
        problem = {mat.RowLine(i),
                   "the distance of " + Describe(mat, j) + " and " +
                       Describe(mat, i) + " is " + mat.rows[r][c].text +
                       ", which peltrix writes for a saturated pair (too "
                       "different for the estimate): give --saturated VALUE "
                       "to write VALUE in its place"};
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool FormatPhylip(const MatFile& mat, const PhylipOptions& options,
                  std::string& out, Problem& problem) {
  out.clear();
  if (!CheckDistances(mat, options, problem)) return false;

  std::vector<std::string> fields;
  NameProblem name_problem;
  if (!MakeNameFields(mat.names,
                      {.relaxed_names = options.relaxed_names,
                       .number_names = options.number_names},
                      fields, name_problem)) {
    problem = {MatFile::NameLine(static_cast<int>(name_problem.sequence)),
               name_problem.reason};
    return false;
  }

  const int n = static_cast<int>(mat.names.size());
  PutRight(out, std::to_string(n), 5);
  out += '\n';
  for (int i = 1; i <= n; ++i) {
    out += fields[i - 1];
    // In the lower triangle row 1 is its name alone, and the diagonal is left out.
    const int last = options.lower_triangle ? i - 1 : n;
    for (int j = 1; j <= last; ++j) {
      std::string_view value = kDiagonal;
      const Distance* distance = nullptr;
      // Only pairs with j < i are stored, so the upper half swaps the indices: row 1, column 3
      // reads rows[1][0], the same entry as row 3, column 1. On the diagonal the pointer stays
      // null and kDiagonal is written.
      if (j < i) distance = &mat.rows[i - 2][j - 1];
      if (j > i) distance = &mat.rows[j - 2][i - 1];
      if (distance != nullptr) {
        value = IsSaturated(*distance) && options.saturated
                    ? std::string_view(*options.saturated)
                    : std::string_view(distance->text);
      }
      PutRight(out, value, kValueWidth);
    }
    out += '\n';
  }
  return true;
}

}  // namespace peltrix::phylip
