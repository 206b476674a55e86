/*
 * Packs sequences of one fixed length into bit planes, block after block in a single vector, so
 * that a position's code is spread over one bit in each plane of its block.
 */
#include "site_planes.h"

namespace peltrix::dist {

SitePlanes::SitePlanes(std::size_t length)
    : length_(length),
      blocks_((length + kBlockPositions - 1) / kBlockPositions) {}

void SitePlanes::Reserve(std::size_t sequences) {
  words_.reserve(sequences * blocks_ * kBlockWords);
}

bool SitePlanes::Append(std::span<const unsigned char> codes) {
  if (codes.size() != length_) return false;
  const std::size_t first = words_.size();
  // The zero fill already spells T, the code without a bit. Positions after length_ in the last
  // block read as T too, so only the length tells them apart.
  words_.resize(first + blocks_ * kBlockWords, 0);
  std::uint64_t* const blocks = words_.data() + first;
  for (std::size_t p = 0; p < length_; ++p) {
    std::uint64_t* const block = blocks + p / kBlockPositions * kBlockWords;
    const std::size_t word = p % kBlockPositions / 64;
    const std::uint64_t bit = std::uint64_t{1} << (p % 64);
    switch (codes[p]) {
      case 1:  // T
        break;
      case 2:  // C
        block[kMember + word] |= bit;
        break;
      case 3:  // A
        block[kClass + word] |= bit;
        break;
      case 4:  // G
        block[kClass + word] |= bit;
        block[kMember + word] |= bit;
        break;
      case 5:
        block[kGap + word] |= bit;
        break;
      default:
        block[kOther + word] |= bit;
        break;
    }
  }
  ++count_;
  return true;
}

}  // namespace peltrix::dist
