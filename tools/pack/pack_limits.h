#ifndef PELTRIX_TOOLS_PACK_PACK_LIMITS_H_
#define PELTRIX_TOOLS_PACK_PACK_LIMITS_H_

#include <cstddef>
#include <string>

#include "savefile/save_file_format.h"

// What peltrix-pack reads and what a save file can carry to peltrix.
namespace peltrix::pack {

inline constexpr int kMaxSequences = savefile::MaxRecords;
inline constexpr std::size_t kMaxPositions = savefile::MaxComparedPositions;
inline constexpr std::size_t kMaxNameBytes = savefile::kNameCharacters;

// The longest header line read; longer names than kMaxNameBytes are only
// of use with --cut-names, and then only their start is kept.
inline constexpr std::size_t kMaxHeaderLineBytes = 4096;
// The longest sequence read when a window of columns is packed.
inline constexpr std::size_t kMaxAlignmentPositions = 10'000'000;
// The bytes a position may take in the file, with the blanks and line ends
// around it: one position a line with CR LF and a blank still fits.
inline constexpr std::size_t kBytesPerPosition = 4;

// The most bytes an input with sequences of at most `max_positions` can
// hold: kMaxSequences header lines and sequences, each position with its
// share of blanks and line ends.
constexpr std::size_t MaxInputBytes(std::size_t max_positions) {
  return kMaxSequences *
         (kMaxHeaderLineBytes + 2 + kBytesPerPosition * max_positions);
}

// `reason`, why an alignment is too large for these limits, with the
// command that has none.
inline std::string WithAnySizeHint(std::string reason) {
  reason += "; peltrix-dist compares alignments of any size";
  return reason;
}

}  // namespace peltrix::pack

#endif  // PELTRIX_TOOLS_PACK_PACK_LIMITS_H_
