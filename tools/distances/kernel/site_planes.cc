/*
 * Turns sequences of one-byte base codes into bit planes, 64 positions to a word, all sequences in
 * one array. Append checks the length, grows the array by one sequence and leaves the encoding to
 * Set, which takes the AVX2 encoder when the processor has it and SetWords otherwise. Both gather
 * one word of each plane in a PlaneBits, which Store spreads over the block. Growth leaves new
 * words unset, so an encoder writes every word of its sequence, padding included.
 */
#include "distances/kernel/site_planes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "store/processor.h"

namespace peltrix::dist {
namespace {

// One word of each plane.
struct PlaneBits {
  std::uint64_t gap = 0;
  std::uint64_t purine = 0;
  std::uint64_t member = 0;
  std::uint64_t other = 0;
};

// The planes of the `count` (at most 64) codes at `codes`.
PlaneBits EncodeTail(const unsigned char* codes, std::size_t count) {
  PlaneBits bits;
  for (std::size_t k = 0; k < count; ++k) {
    const unsigned code = codes[k];
    // Each comparison gives 0 or 1, widened to 64 bits before the shift since k reaches 63. Code 4
    // at k = 2 sets bit 2 of both purine and member.
    bits.gap |= std::uint64_t{code == 5} << k;
    bits.purine |= std::uint64_t{code == 3 || code == 4} << k;
    bits.member |= std::uint64_t{code == 2 || code == 4} << k;
    bits.other |= std::uint64_t{code < 1 || code > 5} << k;
  }
  return bits;
}

#if defined(__SSE2__)
// The planes of the 64 codes at `codes`, 16 at a time.
PlaneBits EncodeWord(const unsigned char* codes) {
  PlaneBits bits;
  const auto mask = [](__m128i lanes) {
    return static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(lanes)));
  };
  for (int k = 0; k < 4; ++k) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + 16 * k));
    const __m128i t = _mm_cmpeq_epi8(v, _mm_set1_epi8(1));
    const __m128i c = _mm_cmpeq_epi8(v, _mm_set1_epi8(2));
    const __m128i a = _mm_cmpeq_epi8(v, _mm_set1_epi8(3));
    const __m128i g = _mm_cmpeq_epi8(v, _mm_set1_epi8(4));
    const __m128i gap = _mm_cmpeq_epi8(v, _mm_set1_epi8(5));
    const __m128i known =
        _mm_or_si128(_mm_or_si128(t, c), _mm_or_si128(_mm_or_si128(a, g), gap));
    const int shift = 16 * k;
    bits.gap |= mask(gap) << shift;
    bits.purine |= mask(_mm_or_si128(a, g)) << shift;
    bits.member |= mask(_mm_or_si128(c, g)) << shift;
    // The flip stops at the 16 bits of this round; flipping more would mark positions of later
    // rounds as other.
    bits.other |= (mask(known) ^ 0xFFFFu) << shift;
  }
  return bits;
}
#else
PlaneBits EncodeWord(const unsigned char* codes) {
  return EncodeTail(codes, 64);
}
#endif

// Sets the words of the 64 positions from `p` on in `blocks`.
inline void Store(std::uint64_t* blocks, std::size_t p, const PlaneBits& bits) {
  // Position 320 is in block 1, word 1 of each plane: 1 * 16 + 1 = 17, so its class word is 17 + 4
  // = 21.
  std::uint64_t* const word =
      blocks + p / kBlockPositions * kBlockWords + p % kBlockPositions / 64;
  word[kGap] = bits.gap;
  word[kClass] = bits.purine;
  word[kMember] = bits.member;
  word[kOther] = bits.other;
}

// The words of the `length` codes at `codes`: those of the last block past
// the end at 0.
void SetWords(std::uint64_t* blocks, std::size_t length,
              std::size_t block_count, const unsigned char* codes) {
  std::size_t p = 0;
  for (; p + 64 <= length; p += 64) Store(blocks, p, EncodeWord(codes + p));
  // At length 300 this starts at p = 256, encodes the last 44 codes, then stores zero words at
  // 320, 384 and 448 to fill the second block.
  for (; p < block_count * kBlockPositions; p += 64) {
    Store(blocks, p,
          p < length ? EncodeTail(codes + p, length - p) : PlaneBits{});
  }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] inline std::uint64_t Mask(__m256i lanes) {
  // The movemask is a signed int, negative when lane 31 is set; going through 32 unsigned bits
  // keeps the sign from filling the upper half.
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes));
}

// As SetWords, 32 codes at a time.
[[gnu::target("avx2")]] void SetWordsAvx2(std::uint64_t* blocks,
                                          std::size_t length,
                                          std::size_t block_count,
                                          const unsigned char* codes) {
  std::size_t p = 0;
  for (; p + 64 <= length; p += 64) {
    PlaneBits bits;
    for (int k = 0; k < 2; ++k) {
      const __m256i v = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(codes + p + 32 * k));
      const __m256i t = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(1));
      const __m256i c = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(2));
      const __m256i a = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(3));
      const __m256i g = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(4));
      const __m256i gap = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(5));
      const __m256i known = _mm256_or_si256(
          _mm256_or_si256(t, c), _mm256_or_si256(_mm256_or_si256(a, g), gap));
      const int shift = 32 * k;
      bits.gap |= Mask(gap) << shift;
      bits.purine |= Mask(_mm256_or_si256(a, g)) << shift;
      bits.member |= Mask(_mm256_or_si256(c, g)) << shift;
      bits.other |= (Mask(known) ^ 0xFFFFFFFFu) << shift;
    }
    Store(blocks, p, bits);
  }
  for (; p < block_count * kBlockPositions; p += 64) {
    Store(blocks, p,
          p < length ? EncodeTail(codes + p, length - p) : PlaneBits{});
  }
}
#endif

}  // namespace

// Rounds up to full blocks: 256 positions take one, 257 take two, and a length of 0 takes none.
SitePlanes::SitePlanes(std::size_t length)
    : length_(length),
      blocks_((length + kBlockPositions - 1) / kBlockPositions) {}

void SitePlanes::Reserve(std::size_t sequences) {
  words_.reserve(sequences * blocks_ * kBlockWords);
}

bool SitePlanes::Append(std::span<const unsigned char> codes) {
  if (codes.size() != length_) return false;
  Resize(count_ + 1);
  Set(count_ - 1, codes);
  return true;
}

void SitePlanes::Resize(std::size_t sequences) {
  if (sequences <= count_) return;
  // May move the planes, so pointers from Sequence do not outlast growth past the reserved room.
  words_.resize(sequences * blocks_ * kBlockWords);
  count_ = sequences;
}

// Reads length_ codes without checking `s` or the size of `codes`, and writes only the words of
// sequence `s`.
void SitePlanes::Set(std::size_t s, std::span<const unsigned char> codes) {
  std::uint64_t* const blocks = words_.data() + s * blocks_ * kBlockWords;
#if defined(__x86_64__)
  if (store::ThisProcessor().avx2) {
    SetWordsAvx2(blocks, length_, blocks_, codes.data());
    return;
  }
#endif
  SetWords(blocks, length_, blocks_, codes.data());
}

}  // namespace peltrix::dist
