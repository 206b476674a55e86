#include "store/base_codes.h"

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

void TranslateBases(SequenceRecord& record, unsigned char gap) {
  for (int p = 1; p <= record.Length; ++p) {
    record.Bases[p - 1] = CodeOf(record.Bases[p - 1], gap);
  }
}

}  // namespace peltrix::store
