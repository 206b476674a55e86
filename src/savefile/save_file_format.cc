#include "savefile/save_file_format.h"

#include <algorithm>

namespace peltrix::savefile {

bool IsSignature(unsigned char byte) {
  return std::find(SignatureBytes.begin(), SignatureBytes.end(), byte) !=
         SignatureBytes.end();
}

bool IsAcceptedKind(unsigned char kind) {
  return std::find(AcceptedKinds.begin(), AcceptedKinds.end(), kind) !=
         AcceptedKinds.end();
}

std::int16_t DecodeInt16(std::span<const unsigned char, 2> field) {
  const auto bits = static_cast<std::uint16_t>(field[0] | (field[1] << 8));
  // Two's complement, spelled out so that it does not rest on the
  // conversion of an out-of-range value.
  return bits < 0x8000
             ? static_cast<std::int16_t>(bits)
             : static_cast<std::int16_t>(static_cast<int>(bits) - 0x10000);
}

std::string DecodeName(std::span<const unsigned char, kNameFieldSize> field) {
  const std::size_t length = std::min<std::size_t>(field[0], kNameCharacters);
  return std::string(reinterpret_cast<const char*>(field.data() + 1), length);
}

}  // namespace peltrix::savefile
