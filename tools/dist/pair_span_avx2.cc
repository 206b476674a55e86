#include <cstddef>
#include <cstdint>

#include "pair_span.h"
#include "site_planes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace peltrix::dist {

#if defined(__x86_64__)
namespace {

// Byte counters take at most 8 a block, so they are summed into the 64-bit
// lanes before 32 blocks.
constexpr std::size_t kBlocksPerFlush = 31;

// Lane k of entry m is bit k of m: the carries into the four lanes.
alignas(32) constexpr std::uint64_t kLaneCarries[16][4] = {
    {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0},
    {0, 0, 1, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}, {1, 1, 1, 0},
    {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1},
    {0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}};

[[gnu::target("avx2")]] inline __m256i Load(const std::uint64_t* words) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
}

// Adds the bit counts of each byte of `bits` to the byte counters.
[[gnu::target("avx2")]] inline __m256i AddByteCounts(__m256i counters,
                                                     __m256i bits) {
  const __m256i nibble_counts =
      _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                       2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_and_si256(bits, low_nibbles);
  const __m256i high =
      _mm256_and_si256(_mm256_srli_epi16(bits, 4), low_nibbles);
  return _mm256_add_epi8(
      counters, _mm256_add_epi8(_mm256_shuffle_epi8(nibble_counts, low),
                                _mm256_shuffle_epi8(nibble_counts, high)));
}

[[gnu::target("avx2")]] inline __m256i SumBytes(__m256i totals,
                                                __m256i counters) {
  return _mm256_add_epi64(totals,
                          _mm256_sad_epu8(counters, _mm256_setzero_si256()));
}

[[gnu::target("avx2")]] inline std::uint64_t SumLanes(__m256i lanes) {
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(lanes),
                                     _mm256_extracti128_si256(lanes, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
         static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
}

// The top bit of each 64-bit lane, as four bits.
[[gnu::target("avx2")]] inline unsigned TopBits(__m256i lanes) {
  return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(lanes)));
}

}  // namespace

// The block's 256 positions as one vector of each plane; the sum ~C + X is
// added lane by lane, and the carries between the lanes (and from the
// block before) are worked out on four-bit masks: a lane passes a carry on
// when it overflowed, or when it is all ones and receives one.
[[gnu::target("avx2")]] void CountSpanAvx2(const std::uint64_t* a,
                                           const std::uint64_t* b,
                                           const std::uint64_t* keep,
                                           std::size_t blocks,
                                           PairState& state) {
  const __m256i all_ones = _mm256_set1_epi64x(-1);
  __m256i sites = _mm256_setzero_si256();
  __m256i transitions = _mm256_setzero_si256();
  __m256i differences = _mm256_setzero_si256();
  __m256i gap_runs = _mm256_setzero_si256();
  auto carry = static_cast<unsigned>(state.carry);
  std::size_t block = 0;
  while (block < blocks) {
    const std::size_t stop =
        blocks - block < kBlocksPerFlush ? blocks : block + kBlocksPerFlush;
    __m256i site_bytes = _mm256_setzero_si256();
    __m256i transition_bytes = _mm256_setzero_si256();
    __m256i difference_bytes = _mm256_setzero_si256();
    __m256i run_bytes = _mm256_setzero_si256();
    for (; block < stop; ++block) {
      const std::uint64_t* const pa = a + block * kBlockWords;
      const std::uint64_t* const pb = b + block * kBlockWords;
      const __m256i kept = Load(keep + block * kPlaneWords);
      const __m256i gap_a = Load(pa + kGap);
      const __m256i gap_b = Load(pb + kGap);
      const __m256i compared =
          _mm256_andnot_si256(_mm256_or_si256(gap_a, gap_b), kept);
      const __m256i one_gap =
          _mm256_and_si256(_mm256_xor_si256(gap_a, gap_b), kept);
      const __m256i class_apart =
          _mm256_xor_si256(Load(pa + kClass), Load(pb + kClass));
      const __m256i member_apart =
          _mm256_xor_si256(Load(pa + kMember), Load(pb + kMember));
      const __m256i other_a = Load(pa + kOther);
      const __m256i other_b = Load(pb + kOther);
      const __m256i differ = _mm256_and_si256(
          compared, _mm256_or_si256(_mm256_or_si256(class_apart, member_apart),
                                    _mm256_xor_si256(other_a, other_b)));
      const __m256i transition = _mm256_andnot_si256(
          _mm256_or_si256(class_apart, _mm256_or_si256(other_a, other_b)),
          _mm256_and_si256(compared, member_apart));

      // one_gap lies inside passed, so a lane overflows exactly when its
      // top bit is in one_gap, or in passed but not in the lane's sum.
      const __m256i passed = _mm256_xor_si256(compared, all_ones);
      const __m256i partial = _mm256_add_epi64(passed, one_gap);
      const unsigned overflow = TopBits(
          _mm256_or_si256(one_gap, _mm256_andnot_si256(partial, passed)));
      const unsigned full = TopBits(_mm256_cmpeq_epi64(partial, all_ones));
      const unsigned carried = (full + ((overflow << 1) | carry)) ^ full;
      carry = carried >> 4;
      const __m256i sum = _mm256_add_epi64(
          partial, _mm256_load_si256(reinterpret_cast<const __m256i*>(
                       kLaneCarries[carried & 15])));

      site_bytes = AddByteCounts(site_bytes, compared);
      transition_bytes = AddByteCounts(transition_bytes, transition);
      difference_bytes = AddByteCounts(difference_bytes, differ);
      run_bytes = AddByteCounts(run_bytes, _mm256_and_si256(sum, compared));
    }
    sites = SumBytes(sites, site_bytes);
    transitions = SumBytes(transitions, transition_bytes);
    differences = SumBytes(differences, difference_bytes);
    gap_runs = SumBytes(gap_runs, run_bytes);
  }
  state.sites += SumLanes(sites);
  state.transitions += SumLanes(transitions);
  state.differences += SumLanes(differences);
  state.gap_runs += SumLanes(gap_runs);
  state.carry = carry;
}

#else

void CountSpanAvx2(const std::uint64_t* a, const std::uint64_t* b,
                   const std::uint64_t* keep, std::size_t blocks,
                   PairState& state) {
  CountSpanPortable(a, b, keep, blocks, state);
}

#endif

}  // namespace peltrix::dist
