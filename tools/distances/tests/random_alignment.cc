/*
 * Builds reproducible test alignments: one seeded engine draws an ancestor, then each row as a
 * mutated copy of it, and ToFasta turns the result into input text.
 */
#include "random_alignment.h"

#include <random>

namespace peltrix::dist::testing {

TextAlignment RandomAlignment(std::uint64_t seed, const AlignmentShape& shape) {
  std::mt19937_64 engine(seed);
  const auto unit = [&engine] {
    // The top 53 bits scaled by 2^-53 give a value from 0 to just below 1, the same with every
    // standard library, unlike the std distributions.
    return static_cast<double>(engine() >> 11) * 0x1.0p-53;
  };
  // `n` must not be 0, so `gaps` needs a character and `longest_gap` at least 1.
  const auto below = [&engine](std::size_t n) {
    return static_cast<std::size_t>(engine() % n);
  };
  static const std::string kBases = "TCAGtcag";
  static const std::string kOthers = "NnRYKMSWBDHVrykmswbdhvXx?.*~U";
  std::string ancestor(shape.length, 'A');
  for (char& c : ancestor) c = kBases[below(4)];

  TextAlignment alignment;
  for (std::size_t s = 0; s < shape.sequences; ++s) {
    alignment.names.push_back("seq_" + std::to_string(s + 1));
    std::string row = ancestor;
    for (std::size_t p = 0; p < row.size(); ++p) {
      if (unit() < shape.divergence) row[p] = kBases[below(4)];
      if (unit() < 0.5) {
        // Either case counts the same.
        row[p] = static_cast<char>(row[p] | 0x20);
      }
      if (unit() < shape.other) row[p] = kOthers[below(kOthers.size())];
      if (unit() < shape.gap_opening) {
        const char gap = shape.gaps[below(shape.gaps.size())];
        for (std::size_t k = 1 + below(shape.longest_gap);
             k > 0 && p < row.size(); --k, ++p)
          row[p] = gap;
        // The run ends one past its last gap; stepping back lets the outer ++p land there. A run
        // over 4 to 6 leaves 7, then 6, then 7 again.
        if (p < row.size()) --p;
      }
    }
    alignment.rows.push_back(std::move(row));
  }
  return alignment;
}

std::string ToFasta(const TextAlignment& alignment, std::size_t line_width) {
  std::string fasta;
  for (std::size_t s = 0; s < alignment.rows.size(); ++s) {
    fasta += ">" + alignment.names[s] + "\n";
    const std::string& row = alignment.rows[s];
    // A `line_width` of 0 would never advance.
    for (std::size_t at = 0; at < row.size(); at += line_width) {
      fasta += row.substr(at, line_width);
      fasta += '\n';
    }
  }
  return fasta;
}

}  // namespace peltrix::dist::testing
