#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_SEQUENCE_TRANSLATION_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_SEQUENCE_TRANSLATION_H_

#include <array>
#include <cstddef>

namespace peltrix::dist {

// What each byte is in a sequence line, and the base code it gives.
enum Kind : unsigned char { kBase, kBlank, kControl, kHigh, kHeaderMark };

struct ByteRules {
  // `table`: the code of every byte (CodeTable).
  explicit ByteRules(const std::array<unsigned char, 256>& table);

  std::array<unsigned char, 256> code;
  std::array<unsigned char, 256> kind{};
  // The four bases in either case have their usual codes, and '-' is the
  // gap when gap_byte is '-' (otherwise a byte never compared).
  bool usual_codes = false;
  char gap_byte = '\0';
};

// The codes of the bytes at the start of `text`, into `out`, many at a
// time for as long as they are sequence characters: gives how many were
// translated, a multiple of 16 (the bytes from there on are for the caller
// to take one at a time, 16 of them at least unless `size` ends first).
std::size_t TranslateBlocks(const ByteRules& rules, const char* text,
                            std::size_t size, unsigned char* out);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_SEQUENCE_TRANSLATION_H_
