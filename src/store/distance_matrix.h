#ifndef PELTRIX_STORE_DISTANCE_MATRIX_H_
#define PELTRIX_STORE_DISTANCE_MATRIX_H_

#include <array>

#include "store/sequence_table.h"

namespace peltrix::store {

// The distance K of every pair r < c of the current pass, indexed from 1.
// Only elements with row < column are written and read.
class DistanceMatrix {
 public:
  double& operator()(int row, int column) {
    return values_[(row - 1) * MaxSequences + (column - 1)];
  }
  double operator()(int row, int column) const {
    return values_[(row - 1) * MaxSequences + (column - 1)];
  }

 private:
  std::array<double, MaxSequences * MaxSequences> values_{};
};

}  // namespace peltrix::store

#endif  // PELTRIX_STORE_DISTANCE_MATRIX_H_
