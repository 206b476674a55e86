#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_SEQUENCE_TRANSLATION_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_SEQUENCE_TRANSLATION_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace peltrix::dist {

// The base codes of the sequence characters of a FASTA text (those of
// common/fasta_rules.h), for the loops that translate sequence lines.
struct ByteRules {
  // `table`: the code of every byte (CodeTable).
  explicit ByteRules(const std::array<unsigned char, 256>& table);

  // The code of each sequence character, 0 for every other byte.
  std::array<unsigned char, 256> codes{};
  // The sequence characters again, for lookups 16 bytes at a time: byte b
  // is one when by_low[b & 15] & by_high[b >> 4] is not 0.
  std::array<unsigned char, 16> by_low{};
  std::array<unsigned char, 16> by_high{};
  // The four bases in either case have their usual codes, and '-' is the
  // gap when dash_is_gap.
  bool usual_codes = false;
  bool dash_is_gap = false;
};

// How many positions of each byte were read.
using ByteCounts = std::array<std::uint64_t, 256>;

// The codes of the bytes at the start of `text`, into `out`, many at a
// time for as long as they are sequence characters: gives how many were
// translated, and counts in `gaps` each byte translated whose code is the
// gap. The byte there is for the caller to take, one at a time
// with those behind it as long as fewer than 16 are left or they are no
// sequence characters. `out` has room for `size` codes; past those
// translated it may be written.
std::size_t TranslateBlocks(const ByteRules& rules, const char* text,
                            std::size_t size, unsigned char* out,
                            ByteCounts& gaps);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_SEQUENCE_TRANSLATION_H_
