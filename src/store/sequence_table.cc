/*
 * Masks control bytes in a copied name; empties the table.
 */
#include "store/sequence_table.h"

namespace peltrix::store {

std::string PrintableName(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    // Where char is signed, bytes from 0x80 up would compare below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return shown;
}

void SequenceTable::Release() {
  for (int number = 1; number <= Count; ++number) slots[number - 1].reset();
  // Reset last: it bounds the loop.
  Count = 0;
}

}  // namespace peltrix::store
