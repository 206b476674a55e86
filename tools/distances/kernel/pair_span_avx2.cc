/*
 * Counts one sequence against four at once, each 64-bit lane of a 256-bit vector being one pair.
 * The prepare functions first rewrite the planes with the left-out columns merged into the gaps,
 * so the counting loop needs no column bits; they also fill the wider groups of the 512-bit path.
 * Row and group must be prepared from the same blocks with the same `keep`. Counting gathers bits
 * in tallies, then adds the lanes' totals to their PairStates, whose carry links one chunk to the
 * next. Targets other than x86-64 get the same functions on plain words.
 */
#include <bit>
#include <cstddef>
#include <cstdint>

#include "distances/kernel/pair_span.h"
#include "distances/kernel/site_planes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace peltrix::dist {

#if defined(__x86_64__)
namespace {

// The unaligned form takes any address, so neither the planes nor `keep` has to start at a 32-byte
// boundary.
[[gnu::target("avx2")]] inline __m256i Load(const std::uint64_t* words) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
}

// One word of the row goes to all four lanes, to meet the same positions of the group's four
// sequences.
[[gnu::target("avx2")]] inline __m256i Spread(const std::uint64_t* word) {
  return _mm256_set1_epi64x(static_cast<long long>(*word));
}

// Adds the bit counts of each byte of `bits` to the byte counters.
[[gnu::target("avx2")]] inline __m256i AddByteCounts(__m256i counters,
                                                     __m256i bits) {
  // The 16 counts appear twice because the byte shuffle looks up within each 128-bit half
  // separately. A byte 0xB7 splits into 7 and 11, with 3 bits each, and adds 6.
  const __m256i nibble_counts =
      _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                       2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_and_si256(bits, low_nibbles);
  // The shift works on 16-bit units and drags in bits of the neighbouring byte; the mask removes
  // them.
  const __m256i high =
      _mm256_and_si256(_mm256_srli_epi16(bits, 4), low_nibbles);
  return _mm256_add_epi8(
      counters, _mm256_add_epi8(_mm256_shuffle_epi8(nibble_counts, low),
                                _mm256_shuffle_epi8(nibble_counts, high)));
}

[[gnu::target("avx2")]] inline __m256i SumBytes(__m256i totals,
                                                __m256i counters) {
  // The sum of absolute differences from zero adds up the eight bytes of each 64-bit lane, so the
  // four pairs' counts stay apart.
  return _mm256_add_epi64(totals,
                          _mm256_sad_epu8(counters, _mm256_setzero_si256()));
}

// One count kept in carry-save form: each position's bits of `ones`,
// `twos` and of the fours counted in the byte counters `fours` (and then
// summed into the lanes of `total`) stand for 1, 2 and 4.
struct Tally {
  __m256i ones;
  __m256i twos;
  // A byte here holds at most 255, so Flush has to empty it before it can wrap.
  __m256i fours;
  // Counts fours, not bits; the multiplication by 4 is left to Finish.
  __m256i total;
};

// The sum of x, y and z a position at a time: `low` the bits of weight
// one, the result those of weight two.
[[gnu::target("avx2")]] inline __m256i AddThree(__m256i x, __m256i y, __m256i z,
                                                __m256i& low) {
  // x, y and z are taken by value, so `low` may name the same variable as one of them, as AddFour
  // does. Three ones give low 1 and result 1, that is 1 + 2.
  const __m256i half = _mm256_xor_si256(x, y);
  low = _mm256_xor_si256(half, z);
  return _mm256_or_si256(_mm256_and_si256(x, y), _mm256_and_si256(half, z));
}

// Adds the bits of four words (in x[0] .. x[3]).
[[gnu::target("avx2")]] inline void AddFour(Tally& tally, const __m256i* x) {
  // Only the carries of weight four reach the byte counters, so four words cost one byte count. A
  // position with ones = 1, twos = 0 and all four words set: first = 1, second = 1, ones stays 1,
  // twos stays 0 and one four comes out, 1 + 4 = 5.
  const __m256i first = AddThree(tally.ones, x[0], x[1], tally.ones);
  const __m256i second = AddThree(tally.ones, x[2], x[3], tally.ones);
  tally.fours = AddByteCounts(tally.fours,
                              AddThree(tally.twos, first, second, tally.twos));
}

[[gnu::target("avx2")]] inline void Flush(Tally& tally) {
  tally.total = SumBytes(tally.total, tally.fours);
  tally.fours = _mm256_setzero_si256();
}

// The lanes' counts: four times the fours, twice the twos and the ones.
[[gnu::target("avx2")]] inline __m256i Finish(const Tally& tally) {
  // `fours` is not read here, so the tally must have been flushed before.
  const __m256i twos = AddByteCounts(_mm256_setzero_si256(), tally.twos);
  // Bytes cannot overflow: twice the twos is at most 16 and the ones add at most 8.
  return SumBytes(_mm256_slli_epi64(tally.total, 2),
                  AddByteCounts(_mm256_add_epi8(twos, twos), tally.ones));
}

// The bits to count of one word of positions of four pairs.
struct WordBits {
  // The positions not compared are counted, and AddLaneCounts subtracts them from the block's
  // positions to get the sites.
  __m256i passed;
  __m256i transversions;
  __m256i transitions;
  __m256i runs;
};

// `row` and `group` at the word's place in the block's first plane;
// `carry` is the lanes' run carry (0 or 1), taken on to the next word.
[[gnu::target("avx2")]] inline WordBits CountWord(const std::uint64_t* row,
                                                  const std::uint64_t* group,
                                                  __m256i& carry) {
  const __m256i gap_a = Spread(row + kPassed);
  const __m256i gap_b = Load(group + kPassed * kGroupLanes);
  const __m256i passed = _mm256_or_si256(gap_a, gap_b);
  const __m256i one_gap = _mm256_xor_si256(gap_a, gap_b);
  // A against T differs in both planes; A against an other code, which is in neither, differs in
  // the purine plane alone. The OR catches both cases, so no plane of other codes is needed.
  const __m256i class_apart = _mm256_or_si256(
      _mm256_xor_si256(Spread(row + kPurine),
                       Load(group + kPurine * kGroupLanes)),
      _mm256_xor_si256(Spread(row + kPyrimidine),
                       Load(group + kPyrimidine * kGroupLanes)));
  const __m256i member_apart = _mm256_xor_si256(
      Spread(row + kMemberOf), Load(group + kMemberOf * kGroupLanes));
  // one_gap lies inside passed, so a lane carries out of passed + one_gap
  // + carry exactly when its top bit is in one_gap, or in passed but not
  // in the sum.
  const __m256i sum =
      _mm256_add_epi64(_mm256_add_epi64(passed, one_gap), carry);
  // AVX2 has no unsigned 64-bit comparison to detect the wrap as CountSpan does, so the carry
  // comes from the top bits. With the top bit in one_gap both addends have it and the sum wraps;
  // with it in passed alone, the sum wraps just when a carry arrives there and turns that bit to
  // 0.
  carry = _mm256_srli_epi64(
      _mm256_or_si256(one_gap, _mm256_andnot_si256(sum, passed)), 63);
  // andnot complements its first operand, so each of these three keeps compared sites alone.
  // Transitions exclude class_apart and thus never overlap transversions, which lets AddLaneCounts
  // add the two into differences.
  return {.passed = passed,
          .transversions = _mm256_andnot_si256(passed, class_apart),
          .transitions = _mm256_andnot_si256(
              passed, _mm256_andnot_si256(class_apart, member_apart)),
          .runs = _mm256_andnot_si256(passed, sum)};
}

// Adds one block of four pairs to the tallies.
[[gnu::target("avx2")]] inline void CountBlock(const std::uint64_t* row,
                                               const std::uint64_t* group,
                                               __m256i& carry,
                                               Tally (&tallies)[4]) {
  // Indexed by count first, so that the four words of one count lie together as AddFour expects
  // them.
  __m256i bits[4][kPlaneWords];
  // The words must go in increasing order, since each takes the run carry of the one before.
  for (std::size_t k = 0; k < kPlaneWords; ++k) {
    const WordBits word = CountWord(row + k, group + k * kGroupLanes, carry);
    bits[0][k] = word.passed;
    bits[1][k] = word.transversions;
    bits[2][k] = word.transitions;
    bits[3][k] = word.runs;
  }
  for (std::size_t t = 0; t < 4; ++t) AddFour(tallies[t], bits[t]);
}

// Each block adds at most 8 to a byte counter of fours.
constexpr std::size_t kBlocksPerFlush = 31;

// The prepared planes of one block of one sequence.
struct PreparedBlock {
  // In the order of PreparedPlane, so that plane p belongs at word p * kPlaneWords: 0, 4, 8 and
  // 12.
  __m256i planes[4];
};

[[gnu::target("avx2")]] inline PreparedBlock Prepare(const std::uint64_t* block,
                                                     __m256i kept) {
  const __m256i all_ones = _mm256_set1_epi64x(-1);
  // An absent sequence is passed over at all positions, so its lane adds no sites, differences or
  // closed runs, though its carry may become 1.
  if (block == nullptr) {
    const __m256i zero = _mm256_setzero_si256();
    return {{all_ones, zero, zero, zero}};
  }
  const __m256i gap = Load(block + kGap);
  const __m256i purine = Load(block + kClass);
  const __m256i other = Load(block + kOther);
  // A left-out column is set in passed whatever the sequence holds there. Row and group both have
  // it set, so their XOR is 0 and it opens no gap run. The other planes keep their bits in such
  // columns, and CountWord masks them with passed. Pyrimidines have no source plane and are what
  // remains after gaps, purines and other codes.
  return {{_mm256_or_si256(gap, _mm256_xor_si256(kept, all_ones)), purine,
           _mm256_xor_si256(
               _mm256_or_si256(_mm256_or_si256(gap, purine), other), all_ones),
           Load(block + kMember)}};
}

[[gnu::target("avx2")]] inline void Store(std::uint64_t* words, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), v);
}

}  // namespace

[[gnu::target("avx2")]] void PrepareRowAvx2(const std::uint64_t* sequence,
                                            const std::uint64_t* keep,
                                            std::size_t blocks,
                                            std::uint64_t* out) {
  for (std::size_t b = 0; b < blocks; ++b) {
    const PreparedBlock prepared =
        Prepare(sequence + b * kBlockWords, Load(keep + b * kPlaneWords));
    for (std::size_t p = 0; p < 4; ++p) {
      Store(out + b * kBlockWords + p * kPlaneWords, prepared.planes[p]);
    }
  }
}

// Each plane of the four sequences is a 4 x 4 matrix of words, turned so
// that a vector holds one word of each sequence.
[[gnu::target("avx2")]] void PrepareGroupAvx2(
    const std::uint64_t* const* sequences, const std::uint64_t* keep,
    std::size_t blocks, std::uint64_t* out, std::size_t group_lanes) {
  for (std::size_t b = 0; b < blocks; ++b) {
    const __m256i kept = Load(keep + b * kPlaneWords);
    PreparedBlock lanes[kGroupLanes];
    for (std::size_t l = 0; l < kGroupLanes; ++l) {
      // The null test comes before the offset is added; a null pointer moved on by b blocks would
      // no longer be recognised by Prepare.
      lanes[l] = Prepare(
          sequences[l] == nullptr ? nullptr : sequences[l] + b * kBlockWords,
          kept);
    }
    // The stride is the full group's width even though four lanes are written: with 8 lanes a
    // block takes 128 words, and a second call with `out` 4 words further fills the other half.
    std::uint64_t* const block = out + b * kBlockWords * group_lanes;
    for (std::size_t p = 0; p < 4; ++p) {
      // With sequences a to d and words 0 to 3, low01 is a0 b0 a2 b2 and high01 is a1 b1 a3 b3;
      // low23 and high23 are the same for c and d.
      const __m256i low01 =
          _mm256_unpacklo_epi64(lanes[0].planes[p], lanes[1].planes[p]);
      const __m256i high01 =
          _mm256_unpackhi_epi64(lanes[0].planes[p], lanes[1].planes[p]);
      const __m256i low23 =
          _mm256_unpacklo_epi64(lanes[2].planes[p], lanes[3].planes[p]);
      const __m256i high23 =
          _mm256_unpackhi_epi64(lanes[2].planes[p], lanes[3].planes[p]);
      std::uint64_t* const plane = block + p * kPlaneWords * group_lanes;
      // Selector 0x20 joins the lower halves, giving a0 b0 c0 d0, and 0x31 the upper halves,
      // giving a2 b2 c2 d2. The low vectors thus yield words 0 and 2, the high ones words 1 and 3.
      Store(plane, _mm256_permute2x128_si256(low01, low23, 0x20));
      Store(plane + group_lanes,
            _mm256_permute2x128_si256(high01, high23, 0x20));
      Store(plane + 2 * group_lanes,
            _mm256_permute2x128_si256(low01, low23, 0x31));
      Store(plane + 3 * group_lanes,
            _mm256_permute2x128_si256(high01, high23, 0x31));
    }
  }
}

[[gnu::target("avx2")]] void CountGroupAvx2(const std::uint64_t* row,
                                            const std::uint64_t* group,
                                            std::size_t blocks,
                                            PairState* states) {
  // Resumes the gap runs left open by the previous chunk, with lane l taking states[l].
  __m256i carry = _mm256_setr_epi64x(static_cast<long long>(states[0].carry),
                                     static_cast<long long>(states[1].carry),
                                     static_cast<long long>(states[2].carry),
                                     static_cast<long long>(states[3].carry));
  const __m256i zero = _mm256_setzero_si256();
  Tally tallies[4] = {{zero, zero, zero, zero},
                      {zero, zero, zero, zero},
                      {zero, zero, zero, zero},
                      {zero, zero, zero, zero}};
  std::size_t b = 0;
  while (b < blocks) {
    // A chunk of 32 blocks is split into 31 and 1: 31 blocks add at most 31 * 8 = 248 to a byte
    // counter, while 32 could reach 256 and wrap to 0.
    const std::size_t stop =
        blocks - b < kBlocksPerFlush ? blocks : b + kBlocksPerFlush;
    for (; b < stop; ++b) {
      CountBlock(row + b * kBlockWords, group + b * kBlockWords * kGroupLanes,
                 carry, tallies);
    }
    // Runs after the last pass too, since Finish needs the fours already in `total`.
    for (Tally& tally : tallies) Flush(tally);
  }
  alignas(32) std::uint64_t lanes[4][kGroupLanes];
  for (std::size_t t = 0; t < 4; ++t) {
    // The aligned store requires the alignas(32) on the array. The tallies are in the order
    // AddLaneCounts reads: passed, transversions, transitions, runs.
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[t]),
                       Finish(tallies[t]));
  }
  alignas(32) std::uint64_t carries[kGroupLanes];
  _mm256_store_si256(reinterpret_cast<__m256i*>(carries), carry);
  AddLaneCounts(blocks, lanes, carries, states);
}

#else

// Never chosen without the instructions; the same work word by word.
namespace {

// Writes one sequence with its words `stride` apart: 1 for a row, the group's width for one lane
// of a group. For w = 5 and stride 4, `at` is 17, passed goes to out[68] and purine to out[84].
void PrepareWords(const std::uint64_t* sequence, const std::uint64_t* keep,
                  std::size_t blocks, std::uint64_t* out, std::size_t stride) {
  for (std::size_t w = 0; w < blocks * kPlaneWords; ++w) {
    const std::size_t at = w / kPlaneWords * kBlockWords + w % kPlaneWords;
    std::uint64_t* const word = out + at * stride;
    if (sequence == nullptr) {
      word[kPassed * stride] = ~std::uint64_t{0};
      word[kPurine * stride] = 0;
      word[kPyrimidine * stride] = 0;
      word[kMemberOf * stride] = 0;
      continue;
    }
    const std::uint64_t gap = sequence[at + kGap];
    const std::uint64_t purine = sequence[at + kClass];
    // Same merging of left-out columns into the gaps as in Prepare.
    word[kPassed * stride] = gap | ~keep[w];
    word[kPurine * stride] = purine;
    word[kPyrimidine * stride] = ~(gap | purine | sequence[at + kOther]);
    word[kMemberOf * stride] = sequence[at + kMember];
  }
}

}  // namespace

void PrepareRowAvx2(const std::uint64_t* sequence, const std::uint64_t* keep,
                    std::size_t blocks, std::uint64_t* out) {
  PrepareWords(sequence, keep, blocks, out, 1);
}

void PrepareGroupAvx2(const std::uint64_t* const* sequences,
                      const std::uint64_t* keep, std::size_t blocks,
                      std::uint64_t* out, std::size_t group_lanes) {
  for (std::size_t l = 0; l < kGroupLanes; ++l) {
    // Starting at out + l puts the sequence in lane l of the interleaved words.
    PrepareWords(sequences[l], keep, blocks, out + l, group_lanes);
  }
}

void CountGroupAvx2(const std::uint64_t* row, const std::uint64_t* group,
                    std::size_t blocks, PairState* states) {
  for (std::size_t l = 0; l < kGroupLanes; ++l) {
    PairState& state = states[l];
    for (std::size_t w = 0; w < blocks * kPlaneWords; ++w) {
      const std::size_t at = w / kPlaneWords * kBlockWords + w % kPlaneWords;
      const std::uint64_t* const a = row + at;
      // Word `at` of lane l; the planes of this lane are then kGroupLanes times as far apart as in
      // the row.
      const std::uint64_t* const b = group + at * kGroupLanes + l;
      const std::uint64_t passed = a[kPassed] | b[kPassed * kGroupLanes];
      const std::uint64_t one_gap = a[kPassed] ^ b[kPassed * kGroupLanes];
      const std::uint64_t class_apart =
          (a[kPurine] ^ b[kPurine * kGroupLanes]) |
          (a[kPyrimidine] ^ b[kPyrimidine * kGroupLanes]);
      const std::uint64_t member_apart =
          a[kMemberOf] ^ b[kMemberOf * kGroupLanes];
      const std::uint64_t partial = passed + one_gap;
      const std::uint64_t sum = partial + state.carry;
      // passed + one_gap can wrap, or adding the carry can, but not both, so the carry stays 0 or
      // 1 for the next word and the next call.
      state.carry = static_cast<std::uint64_t>(partial < passed) |
                    static_cast<std::uint64_t>(sum < partial);
      // Sites are counted directly here, without the subtraction AddLaneCounts makes.
      state.sites += static_cast<std::uint64_t>(std::popcount(~passed));
      state.transitions += static_cast<std::uint64_t>(
          std::popcount(member_apart & ~(class_apart | passed)));
      state.differences += static_cast<std::uint64_t>(
          std::popcount((class_apart | member_apart) & ~passed));
      state.gap_runs +=
          static_cast<std::uint64_t>(std::popcount(sum & ~passed));
    }
  }
}

#endif

}  // namespace peltrix::dist
