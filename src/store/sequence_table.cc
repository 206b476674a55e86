#include "store/sequence_table.h"

namespace peltrix::store {

void SequenceTable::Release() {
  for (int number = 1; number <= Count; ++number) slots[number - 1].reset();
  Count = 0;
}

}  // namespace peltrix::store
