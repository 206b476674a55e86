#ifndef PELTRIX_STORE_BASE_CODES_H_
#define PELTRIX_STORE_BASE_CODES_H_

#include <cstdint>
#include <span>

#include "store/sequence_table.h"

namespace peltrix::store {

// The code of one position after translation. The numbering carries the
// transition test: pyrimidines T, C are 1, 2; purines A, G are 3, 4; C and A
// differ by one too but sum to 5.
enum BaseCode : unsigned char {
  T = 1,
  C = 2,
  A = 3,
  G = 4,
  Gap = 5,
  Other = 6,
};

// The code of one sequence byte: lower-case ASCII letters count as upper
// case; T, C, A, G are tested before `gap`, which is already upper case.
BaseCode CodeOf(unsigned char byte, unsigned char gap);

// The codes of all 256 byte values for one gap character, as CodeOf gives
// them: made once, then a sequence is translated by one look-up per byte.
class BaseCodeTable {
 public:
  explicit BaseCodeTable(unsigned char gap);
  unsigned char gap() const { return gap_; }
  BaseCode operator[](unsigned char byte) const { return codes_[byte]; }

 private:
  unsigned char gap_;
  BaseCode codes_[256];
};

// Replaces every byte of `bases` by its code from `table`, in place.
void TranslateBases(std::span<unsigned char> bases, const BaseCodeTable& table);

// Replaces every byte of `bases` by its code, in place: 32 bytes at a time
// where the processor has AVX2 (looked up when the program runs), 16 where
// it has SSE2, the rest through the table.
void TranslateBases(std::span<unsigned char> bases, unsigned char gap);

// The same without the AVX2 blocks, which are tested against it.
void TranslateBasesNarrow(std::span<unsigned char> bases, unsigned char gap);

// Replaces positions 1 to `record.Length` of `record.Bases` by their codes,
// in place.
void TranslateBases(SequenceRecord& record, unsigned char gap);

}  // namespace peltrix::store

#endif  // PELTRIX_STORE_BASE_CODES_H_
