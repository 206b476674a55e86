#ifndef PELTRIX_TOOLS_DISTANCES_TESTS_RANDOM_ALIGNMENT_H_
#define PELTRIX_TOOLS_DISTANCES_TESTS_RANDOM_ALIGNMENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace peltrix::dist::testing {

// An alignment as text: names and rows of characters.
struct TextAlignment {
  std::vector<std::string> names;
  std::vector<std::string> rows;
};

struct AlignmentShape {
  std::size_t sequences = 10;
  std::size_t length = 100;
  // The chance a position opens a gap run, and the longest run.
  double gap_opening = 0.01;
  std::size_t longest_gap = 20;
  // The chance a position is some other character than the four bases
  // and the gap.
  double other = 0.02;
  // Sequences differ from a common ancestor at about this share of sites.
  double divergence = 0.2;
  // Characters the gap runs are written with (a run takes one of them).
  std::string gaps = "-";
};

// Rows drawn from `seed`: a common ancestor, each row changed at about
// `divergence` of its sites, with runs of gaps and other characters (IUPAC
// codes, '?', '.', '*', digits), letters in either case.
TextAlignment RandomAlignment(std::uint64_t seed, const AlignmentShape& shape);

// The alignment as FASTA, sequence lines of `line_width` characters.
std::string ToFasta(const TextAlignment& alignment,
                    std::size_t line_width = 60);

}  // namespace peltrix::dist::testing

#endif  // PELTRIX_TOOLS_DISTANCES_TESTS_RANDOM_ALIGNMENT_H_
