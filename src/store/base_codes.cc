#include "store/base_codes.h"

#include <algorithm>
#include <cstddef>

namespace peltrix::store {

BaseCode CodeOf(unsigned char byte, unsigned char gap) {
  if (byte >= 'a' && byte <= 'z') byte = static_cast<unsigned char>(byte - 32);
  switch (byte) {
    case 'T':
      return T;
    case 'C':
      return C;
    case 'A':
      return A;
    case 'G':
      return G;
    default:
      return byte == gap ? Gap : Other;
  }
}

BaseCodeTable::BaseCodeTable(unsigned char gap) : gap_(gap) {
  for (int byte = 0; byte < 256; ++byte) {
    codes_[byte] = CodeOf(static_cast<unsigned char>(byte), gap);
  }
}

void TranslateBases(std::span<unsigned char> bases,
                    const BaseCodeTable& table) {
  for (unsigned char& byte : bases) byte = table[byte];
}

void TranslateBases(std::span<unsigned char> bases, unsigned char gap) {
  // The program translates every sequence with the same gap character, so
  // the table of the last one is kept.
  static BaseCodeTable table(gap);
  if (table.gap() != gap) table = BaseCodeTable(gap);
  TranslateBases(bases, table);
}

void TranslateBases(SequenceRecord& record, unsigned char gap) {
  const std::size_t length = std::min<std::size_t>(
      std::max<int>(record.Length, 0), record.Bases.size());
  TranslateBases(std::span<unsigned char>(record.Bases.data(), length), gap);
}

}  // namespace peltrix::store
