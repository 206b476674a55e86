/*
 * Compares one row sequence with a group of kGroupLanes others and adds sites, transitions,
 * differences and gap runs to one PairState a pair. CountGroupAvx2 walks the span word by word:
 * CountWord turns the row's word and the four matching group words into masks, one 64-bit lane a
 * pair, and a Tally for each mask counts its bits. A Tally pairs bits up before it counts them by
 * byte, which halves that work, and must be flushed before its byte counters overflow. Gap runs
 * cross from word to word in the carry, so the words have to be taken in order.
 */
#include <bit>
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

// Takes the same word of the four group sequences, which lie next to each other, one to a 64-bit
// lane. The load is unaligned, so the group needs no 32-byte alignment.
[[gnu::target("avx2")]] inline __m256i Load(const std::uint64_t* words) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
}

[[gnu::target("avx2")]] inline __m256i Spread(const std::uint64_t* word) {
  return _mm256_set1_epi64x(static_cast<long long>(*word));
}

// Adds the bit counts of each byte of `bits` to the byte counters.
[[gnu::target("avx2")]] inline __m256i AddByteCounts(__m256i counters,
                                                     __m256i bits) {
  // Bit counts of the sixteen nibble values. The shuffle looks up within each 128-bit half, so the
  // table stands twice. Byte 0xB7 gives 3 for 7 and 3 for 0xB, 6 in all.
  const __m256i nibble_counts =
      _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                       2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_and_si256(bits, low_nibbles);
  // The shift works on 16-bit units and pulls in bits of the neighbouring byte, which the mask
  // clears.
  const __m256i high =
      _mm256_and_si256(_mm256_srli_epi16(bits, 4), low_nibbles);
  return _mm256_add_epi8(
      counters, _mm256_add_epi8(_mm256_shuffle_epi8(nibble_counts, low),
                                _mm256_shuffle_epi8(nibble_counts, high)));
}

// Adds the eight byte counters of each 64-bit lane to that lane's total; no sum crosses a lane,
// which keeps the four pairs apart.
[[gnu::target("avx2")]] inline __m256i SumBytes(__m256i totals,
                                                __m256i counters) {
  return _mm256_add_epi64(totals,
                          _mm256_sad_epu8(counters, _mm256_setzero_si256()));
}

// One count kept in carry-save form: `ones` holds the bits not yet paired,
// `twos` the byte counts of the pairs, `total` the lanes' sums of those.
struct Tally {
  __m256i ones;
  __m256i twos;
  __m256i total;
};

// Adds the bits of x and y: two ones of a position make one pair.
[[gnu::target("avx2")]] inline void AddTwo(Tally& tally, __m256i x,
                                           __m256i y) {
  // A full adder on each bit. With ones, x and y all 1, half is 0, ones and x make the pair and y
  // stays behind in ones: 3 is held as one pair and one left.
  const __m256i half = _mm256_xor_si256(tally.ones, x);
  const __m256i pairs = _mm256_or_si256(_mm256_and_si256(tally.ones, x),
                                        _mm256_and_si256(half, y));
  tally.ones = _mm256_xor_si256(half, y);
  tally.twos = AddByteCounts(tally.twos, pairs);
}

[[gnu::target("avx2")]] inline void AddOne(Tally& tally, __m256i x) {
  tally.twos = AddByteCounts(tally.twos, _mm256_and_si256(tally.ones, x));
  tally.ones = _mm256_xor_si256(tally.ones, x);
}

// Has to run before a byte counter can pass 255, and again before Finish, which does not read
// twos. The bits in ones stay, since they may still be paired with later words.
[[gnu::target("avx2")]] inline void Flush(Tally& tally) {
  tally.total = SumBytes(tally.total, tally.twos);
  tally.twos = _mm256_setzero_si256();
}

// The lanes' counts: twice the pairs and the ones left.
[[gnu::target("avx2")]] inline __m256i Finish(const Tally& tally) {
  return SumBytes(_mm256_add_epi64(tally.total, tally.total),
                  AddByteCounts(_mm256_setzero_si256(), tally.ones));
}

// The bits to count of one word of positions of four pairs.
struct WordBits {
  __m256i passed;
  __m256i transversions;
  __m256i transitions;
  __m256i runs;
};

// `row` and `group` at the word's first prepared word; `carry` is the
// lanes' run carry (0 or 1), taken on to the next word.
[[gnu::target("avx2")]] inline WordBits CountWord(const std::uint64_t* row,
                                                  const std::uint64_t* group,
                                                  __m256i& carry) {
  const __m256i gap_a = Spread(row + kPassed);
  const __m256i gap_b = Load(group + kPassed * kGroupLanes);
  const __m256i passed = _mm256_or_si256(gap_a, gap_b);
  // A position passed in one sequence alone adds 1 + 1 and starts a carry; positions passed in
  // both (1 + 0) hand it on, and it lands in the sum at the next compared position, where the run
  // is counted. With one_gap 0b0010 and passed 0b0110 the sum is 0b1000: one run, counted at bit
  // 3. A stretch passed in both throughout starts no carry and counts nothing.
  const __m256i one_gap = _mm256_xor_si256(gap_a, gap_b);
  const __m256i class_apart = _mm256_or_si256(
      _mm256_xor_si256(Spread(row + kPurine),
                       Load(group + kPurine * kGroupLanes)),
      _mm256_xor_si256(Spread(row + kPyrimidine),
                       Load(group + kPyrimidine * kGroupLanes)));
  const __m256i member_apart = _mm256_xor_si256(
      Spread(row + kMemberWord), Load(group + kMemberWord * kGroupLanes));
  // one_gap lies inside passed, so the lane carries out of passed +
  // one_gap + carry exactly when its top bit is in one_gap, or in passed
  // but not in the sum.
  const __m256i sum =
      _mm256_add_epi64(_mm256_add_epi64(passed, one_gap), carry);
  carry = _mm256_srli_epi64(
      _mm256_or_si256(one_gap, _mm256_andnot_si256(sum, passed)), 63);
  // andnot inverts its first operand, so passed positions drop out of these masks. A position
  // apart in class is a transversion even if its member bit differs too; the two masks never
  // overlap and can be added up as differences.
  return {.passed = passed,
          .transversions = _mm256_andnot_si256(passed, class_apart),
          .transitions = _mm256_andnot_si256(
              passed, _mm256_andnot_si256(class_apart, member_apart)),
          .runs = _mm256_andnot_si256(passed, sum)};
}

// Each pair of words adds at most 8 to a byte counter.
constexpr std::size_t kWordsPerFlush = 62;
constexpr std::size_t kRowStride = kPreparedWords;
constexpr std::size_t kGroupStride = kPreparedWords * kGroupLanes;

}  // namespace

[[gnu::target("avx2")]] void CountGroupAvx2(const std::uint64_t* row,
                                            const std::uint64_t* group,
                                            std::size_t words,
                                            PairState* states) {
  // Takes up the runs left open by an earlier call, so that a run across the border of two spans
  // counts once.
  __m256i carry = _mm256_setr_epi64x(static_cast<long long>(states[0].carry),
                                     static_cast<long long>(states[1].carry),
                                     static_cast<long long>(states[2].carry),
                                     static_cast<long long>(states[3].carry));
  const __m256i zero = _mm256_setzero_si256();
  Tally passed = {zero, zero, zero};
  Tally transversions = {zero, zero, zero};
  Tally transitions = {zero, zero, zero};
  Tally runs = {zero, zero, zero};
  std::size_t w = 0;
  while (w < words) {
    // 62 words are 31 pairs, which add at most 31 * 8 = 248 to a byte counter. As 62 is even, an
    // odd word can be left over in the last block alone.
    const std::size_t stop =
        words - w < kWordsPerFlush ? words : w + kWordsPerFlush;
    for (; w + 1 < stop; w += 2) {
      const WordBits x =
          CountWord(row + w * kRowStride, group + w * kGroupStride, carry);
      // Must come after x: the carry out of word w goes into word w + 1.
      const WordBits y = CountWord(row + (w + 1) * kRowStride,
                                   group + (w + 1) * kGroupStride, carry);
      AddTwo(passed, x.passed, y.passed);
      AddTwo(transversions, x.transversions, y.transversions);
      AddTwo(transitions, x.transitions, y.transitions);
      AddTwo(runs, x.runs, y.runs);
    }
    if (w < stop) {
      const WordBits x =
          CountWord(row + w * kRowStride, group + w * kGroupStride, carry);
      AddOne(passed, x.passed);
      AddOne(transversions, x.transversions);
      AddOne(transitions, x.transitions);
      AddOne(runs, x.runs);
      ++w;
    }
    Flush(passed);
    Flush(transversions);
    Flush(transitions);
    Flush(runs);
  }
  alignas(32) std::uint64_t lanes[4][kGroupLanes];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), Finish(passed));
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]),
                     Finish(transversions));
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]),
                     Finish(transitions));
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[3]), Finish(runs));
  alignas(32) std::uint64_t carries[kGroupLanes];
  _mm256_store_si256(reinterpret_cast<__m256i*>(carries), carry);
  for (std::size_t l = 0; l < kGroupLanes; ++l) {
    PairState& state = states[l];
    // The bits not passed are the sites: 2 words with 28 passed bits give 128 - 28 = 100.
    // Positions past the end of an alignment must therefore come in as passed.
    state.sites += words * 64 - lanes[0][l];
    state.transitions += lanes[2][l];
    state.differences += lanes[1][l] + lanes[2][l];
    state.gap_runs += lanes[3][l];
    // A run still open here is not in gap_runs yet; it is counted at the next compared position of
    // a later call.
    state.carry = carries[l];
  }
}

#else

// Never chosen without the instructions; the same counts word by word.
void CountGroupAvx2(const std::uint64_t* row, const std::uint64_t* group,
                    std::size_t words, PairState* states) {
  for (std::size_t l = 0; l < kGroupLanes; ++l) {
    PairState& state = states[l];
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t* const a = row + w * kPreparedWords;
      // The group's words are interleaved by sequence: l picks the sequence, and kGroupLanes is
      // the step from one kind of word to the next.
      const std::uint64_t* const b = group + w * kPreparedWords * kGroupLanes + l;
      const std::uint64_t passed = a[kPassed] | b[kPassed * kGroupLanes];
      const std::uint64_t one_gap = a[kPassed] ^ b[kPassed * kGroupLanes];
      const std::uint64_t class_apart =
          (a[kPurine] ^ b[kPurine * kGroupLanes]) |
          (a[kPyrimidine] ^ b[kPyrimidine * kGroupLanes]);
      const std::uint64_t member_apart =
          a[kMemberWord] ^ b[kMemberWord * kGroupLanes];
      // At most one of the two additions wraps: if the first does, its result is at most 2^64 - 2
      // and has room for the carry. The or of both tests is thus the whole carry.
      const std::uint64_t partial = passed + one_gap;
      const std::uint64_t sum = partial + state.carry;
      state.carry = static_cast<std::uint64_t>(partial < passed) |
                    static_cast<std::uint64_t>(sum < partial);
      state.sites += static_cast<std::uint64_t>(std::popcount(~passed));
      state.transitions += static_cast<std::uint64_t>(
          std::popcount(member_apart & ~(class_apart | passed)));
      state.differences += static_cast<std::uint64_t>(
          std::popcount((class_apart | member_apart) & ~passed));
      state.gap_runs += static_cast<std::uint64_t>(std::popcount(sum & ~passed));
    }
  }
}

#endif

}  // namespace peltrix::dist
