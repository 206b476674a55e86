/*
 * Holds one bit a column for the blocks a window touches. The constructor sets the window's bits;
 * the dropping methods only clear bits, so they may run in either order, and Count totals what is
 * left.
 */
#include "distances/kernel/column_set.h"

#include <algorithm>
#include <bit>

namespace peltrix::dist {

ColumnSet::ColumnSet(std::size_t length, std::size_t begin, std::size_t end)
    : length_(length) {
  end = std::min(end, length);
  if (begin >= end) return;
  first_block_ = begin / kBlockPositions;
  const std::size_t last_block = (end - 1) / kBlockPositions;
  // Whole blocks are held, so columns in them but outside the window stay 0.
  keep_.assign((last_block - first_block_ + 1) * kPlaneWords, 0);
  const std::size_t offset = first_block_ * kBlockPositions;
  for (std::size_t p = begin; p < end; ++p) {
    // With offset 0, column 130 is bit 2 of word 2.
    keep_[(p - offset) / 64] |= std::uint64_t{1} << (p % 64);
  }
}

void ColumnSet::KeepOnly(std::span<const unsigned char> kept) {
  const std::size_t offset = first_block_ * kBlockPositions;
  for (std::size_t w = 0; w < keep_.size(); ++w) {
    // Walks the set bits of a copy, lowest first, so clearing bits in keep_ does not disturb the
    // loop; 1100 in binary becomes 1000.
    for (std::uint64_t bits = keep_[w]; bits != 0; bits &= bits - 1) {
      const auto bit = static_cast<std::size_t>(std::countr_zero(bits));
      const std::size_t p = offset + w * 64 + bit;
      if (p >= kept.size() || kept[p] == 0) {
        keep_[w] &= ~(std::uint64_t{1} << bit);
      }
    }
  }
}

bool ColumnSet::DropGapColumns(const SitePlanes& planes) {
  if (planes.length() != length_) return false;
  for (std::size_t s = 0; s < planes.size(); ++s) {
    const std::uint64_t* const blocks =
        planes.Sequence(s) + first_block_ * kBlockWords;
    for (std::size_t w = 0; w < keep_.size(); ++w) {
      // The quotient picks the block and the remainder the word of its gap plane.
      const std::uint64_t* const block = blocks + w / kPlaneWords * kBlockWords;
      keep_[w] &= ~block[kGap + w % kPlaneWords];
    }
  }
  return true;
}

std::size_t ColumnSet::Count() const {
  std::size_t count = 0;
  for (const std::uint64_t bits : keep_) {
    count += static_cast<std::size_t>(std::popcount(bits));
  }
  return count;
}

}  // namespace peltrix::dist
