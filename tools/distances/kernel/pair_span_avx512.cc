#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "distances/kernel/pair_span.h"
#include "distances/kernel/site_planes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace peltrix::dist {

#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start their results from a variable set to
// itself, which its own analysis then calls perhaps uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace {

// The truth tables of _mm512_ternarylogic_epi64 over its operands x, y, z
// (x ^ y) | z, x | (z & ~y) and ~x & ~y & z.
constexpr int kApartOrZ = 0xBE;
constexpr int kXOrZNotY = 0xF2;
constexpr int kOnlyZ = 0x02;

[[gnu::target("avx512f")]] inline __m512i Load(const std::uint64_t* words) {
  return _mm512_loadu_si512(words);
}

[[gnu::target("avx512f")]] inline __m512i Spread(const std::uint64_t* word) {
  return _mm512_set1_epi64(static_cast<long long>(*word));
}

// The four counts of one block of eight pairs, added to `totals`; `row`
// and `group` at the block, `carry` the lanes' run carry (0 or 1), taken
// on to the next block.
[[gnu::target("avx512f,avx512vpopcntdq")]] inline void CountBlock(
    const std::uint64_t* row, const std::uint64_t* group, __m512i& carry,
    __m512i (&totals)[4]) {
  for (std::size_t k = 0; k < kPlaneWords; ++k) {
    const std::uint64_t* const a = row + k;
    const std::uint64_t* const b = group + k * kWideGroupLanes;
    const __m512i gap_a = Spread(a + kPassed);
    const __m512i gap_b = Load(b + kPassed * kWideGroupLanes);
    const __m512i passed = _mm512_or_si512(gap_a, gap_b);
    const __m512i one_gap = _mm512_xor_si512(gap_a, gap_b);
    const __m512i class_apart = _mm512_ternarylogic_epi64(
        Spread(a + kPurine), Load(b + kPurine * kWideGroupLanes),
        _mm512_xor_si512(Spread(a + kPyrimidine),
                         Load(b + kPyrimidine * kWideGroupLanes)),
        kApartOrZ);
    const __m512i member_apart = _mm512_xor_si512(
        Spread(a + kMemberOf), Load(b + kMemberOf * kWideGroupLanes));
    // As on the 256-bit path: a lane carries out of passed + one_gap +
    // carry exactly when its top bit is in one_gap, or in passed but not
    // in the sum.
    const __m512i sum =
        _mm512_add_epi64(_mm512_add_epi64(passed, one_gap), carry);
    carry = _mm512_srli_epi64(
        _mm512_ternarylogic_epi64(one_gap, sum, passed, kXOrZNotY), 63);
    totals[0] = _mm512_add_epi64(totals[0], _mm512_popcnt_epi64(passed));
    totals[1] = _mm512_add_epi64(
        totals[1],
        _mm512_popcnt_epi64(_mm512_andnot_si512(passed, class_apart)));
    totals[2] = _mm512_add_epi64(
        totals[2], _mm512_popcnt_epi64(_mm512_ternarylogic_epi64(
                       passed, class_apart, member_apart, kOnlyZ)));
    totals[3] = _mm512_add_epi64(
        totals[3], _mm512_popcnt_epi64(_mm512_andnot_si512(passed, sum)));
  }
}

}  // namespace

[[gnu::target("avx512f,avx512vpopcntdq")]] void CountGroupAvx512(
    const std::uint64_t* row, const std::uint64_t* group, std::size_t blocks,
    PairState* states) {
  alignas(64) std::uint64_t carries[kWideGroupLanes];
  for (std::size_t l = 0; l < kWideGroupLanes; ++l) {
    carries[l] = states[l].carry;
  }
  __m512i carry = _mm512_load_si512(carries);
  __m512i totals[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(),
                       _mm512_setzero_si512(), _mm512_setzero_si512()};
  for (std::size_t b = 0; b < blocks; ++b) {
    CountBlock(row + b * kBlockWords, group + b * kBlockWords * kWideGroupLanes,
               carry, totals);
  }
  alignas(64) std::uint64_t lanes[4][kWideGroupLanes];
  for (std::size_t t = 0; t < 4; ++t) {
    _mm512_store_si512(lanes[t], totals[t]);
  }
  _mm512_store_si512(carries, carry);
  AddLaneCounts(blocks, lanes, carries, states);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#else

// Never chosen without the instructions.
void CountGroupAvx512(const std::uint64_t*, const std::uint64_t*, std::size_t,
                      PairState*) {
  std::abort();
}

#endif

}  // namespace peltrix::dist
