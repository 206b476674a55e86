#ifndef PELTRIX_TOOLS_DISTANCES_KERNEL_SITE_PLANES_H_
#define PELTRIX_TOOLS_DISTANCES_KERNEL_SITE_PLANES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace peltrix::dist {

// Positions are grouped in blocks of 256. A block of one sequence is 16
// words: four words of each plane, the position p of the block being bit
// p % 64 of word p / 64 of the plane. The planes, in this order:
//   gap    the position holds a gap (code 5);
//   class  a purine (A or G);
//   member the second of its class (C or G);
//   other  any code but the four bases and the gap.
// T, C, A and G are thus (0,0), (0,1), (1,0), (1,1) in class and member; a
// gap or an other position has both at 0. Positions past the end of the
// sequence in its last block are 0 in every plane.
inline constexpr std::size_t kBlockPositions = 256;
inline constexpr std::size_t kBlockWords = 16;
inline constexpr std::size_t kPlaneWords = 4;  // words of one plane a block
enum Plane : std::size_t { kGap = 0, kClass = 4, kMember = 8, kOther = 12 };

// An allocator that leaves the words a vector grows by unset, for those
// its owner writes in full before reading them.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <class U>
  explicit UnsetAllocator(const UnsetAllocator<U>& /*other*/) {}
  template <class U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// The bit-sliced form of an alignment: sequences of base codes (T = 1,
// C = 2, A = 3, G = 4, gap = 5, other = 6; any other byte counts as other)
// of one common length, half a byte a position.
class SitePlanes {
 public:
  explicit SitePlanes(std::size_t length);

  // Makes room for `sequences` sequences in all, so that appending them
  // does not move the planes.
  void Reserve(std::size_t sequences);

  // Appends one sequence. False, with nothing appended, when `codes` is not
  // of the common length.
  bool Append(std::span<const unsigned char> codes);

  // Grows to `sequences` sequences in all (never shrinks); those added hold
  // nothing defined until Set gives them their codes.
  void Resize(std::size_t sequences);

  // Gives sequence `s` (below size()) the `codes`, of the common length.
  // Calls for different sequences may run at once on different threads.
  void Set(std::size_t s, std::span<const unsigned char> codes);

  std::size_t size() const { return count_; }
  // The sequences there is room for without moving the planes.
  std::size_t reserved() const {
    return blocks_ == 0 ? 0 : words_.capacity() / (blocks_ * kBlockWords);
  }
  std::size_t length() const { return length_; }
  std::size_t blocks() const { return blocks_; }

  // The blocks of sequence `s` (below size()), blocks() * kBlockWords words;
  // for `s` up to reserved(), where they are to be.
  const std::uint64_t* Sequence(std::size_t s) const {
    return words_.data() + s * blocks_ * kBlockWords;
  }

 private:
  std::size_t length_;
  std::size_t blocks_;
  std::size_t count_ = 0;
  std::vector<std::uint64_t, UnsetAllocator<std::uint64_t>> words_;
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_KERNEL_SITE_PLANES_H_
