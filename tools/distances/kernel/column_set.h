#ifndef PELTRIX_TOOLS_DISTANCES_KERNEL_COLUMN_SET_H_
#define PELTRIX_TOOLS_DISTANCES_KERNEL_COLUMN_SET_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "distances/kernel/site_planes.h"

namespace peltrix::dist {

// The columns of an alignment that the pairs are compared over: a window
// of columns, less any dropped ones. A dropped column is as if it were not
// in the alignment: a gap run passes over it as over a column in which both
// sequences have a gap. Held as one bit a column, in the blocks of
// SitePlanes, for the blocks that the window touches.
class ColumnSet {
 public:
  // Columns [begin, end) (numbered from 0) of an alignment of `length`
  // columns; an `end` past `length` stops at `length`, and a `begin` at or
  // past the end gives no column.
  ColumnSet(std::size_t length, std::size_t begin, std::size_t end);

  // Drops every column in which `kept` holds 0, and every column at or past
  // the end of `kept`.
  void KeepOnly(std::span<const unsigned char> kept);

  // Drops every column in which any sequence of `planes` has a gap
  // (complete deletion). False, with nothing dropped, when `planes` is not
  // of this set's length.
  [[nodiscard]] bool DropGapColumns(const SitePlanes& planes);

  // The length of the alignment the set was made for.
  std::size_t length() const { return length_; }

  // The number of columns in the set.
  std::size_t Count() const;

  // The blocks to walk: [first_block(), first_block() + block_count()) of
  // every sequence, and kPlaneWords words of column bits for each.
  std::size_t first_block() const { return first_block_; }
  std::size_t block_count() const { return keep_.size() / kPlaneWords; }
  const std::uint64_t* keep() const { return keep_.data(); }

 private:
  std::size_t length_;
  std::size_t first_block_ = 0;
  std::vector<std::uint64_t> keep_;
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_KERNEL_COLUMN_SET_H_
