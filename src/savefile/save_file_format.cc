/*
 * Converts the integers, names and records of a save file between bytes and values, and tests
 * single bytes against the accepted sets. The encoders append to the caller's string, so the order
 * of calls is the order in the file: the header once, then the records.
 */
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
  // The low byte comes first: 0x50 0x46 gives 0x4650, which is 18000, and 0xFF 0xFF gives 65535 -
  // 65536 = -1 below.
  const auto bits = static_cast<std::uint16_t>(field[0] | (field[1] << 8));
  // Two's complement, spelled out so that it does not rest on the
  // conversion of an out-of-range value.
  return bits < 0x8000
             ? static_cast<std::int16_t>(bits)
             : static_cast<std::int16_t>(static_cast<int>(bits) - 0x10000);
}

std::string DecodeName(std::span<const unsigned char, kNameFieldSize> field) {
  // The bound keeps a length byte of up to 255 from reaching past the field's 65 bytes.
  const std::size_t length = std::min<std::size_t>(field[0], kNameCharacters);
  return std::string(reinterpret_cast<const char*>(field.data() + 1), length);
}

void EncodeInt16(std::int16_t value, std::string& out) {
  const auto bits = static_cast<std::uint16_t>(value);
  out.push_back(static_cast<char>(bits & 0xFF));
  out.push_back(static_cast<char>(bits >> 8));
}

void EncodeHeader(unsigned char signature, std::int16_t count,
                  std::string& out) {
  out.push_back(static_cast<char>(signature));
  EncodeInt16(count, out);
}

void EncodeRecord(const RecordFields& record, std::string& out) {
  EncodeInt16(record.stored_length, out);
  out += record.characters;
  out.push_back(static_cast<char>(record.name_length));
  const std::string_view name = record.name.substr(0, kNameCharacters);
  out += name;
  // The cut above keeps this subtraction from wrapping; a 10-byte name gets 54 zero bytes.
  out.append(kNameCharacters - name.size(), '\0');
  for (const auto* field : {&record.opaque_a, &record.opaque_b}) {
    out.append(reinterpret_cast<const char*>(field->data()), field->size());
  }
  out.push_back(static_cast<char>(record.kind));
  out.push_back(static_cast<char>(record.opaque_c));
  out.push_back(static_cast<char>(record.opaque_d));
}

}  // namespace peltrix::savefile
