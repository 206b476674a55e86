/*
 * Counts compared sites, transitions, differences and closed gap runs of one pair with bitwise
 * operations, one 64-column word at a time. CountTile calls in here chunk by chunk, and PairState
 * carries the totals and the open gap run between calls, so the chunks of a pair must come in
 * column order from a zeroed state. Both entry points share one loop and differ in how bits are
 * counted.
 */
#include "distances/kernel/pair_span.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "distances/kernel/site_planes.h"

namespace peltrix::dist {
namespace {

// Population count in plain integer operations, for processors (or the
// default x86-64 target) without an instruction for it.
inline int CountBitsPlain(std::uint64_t bits) {
  // Two-bit fields, nibbles and bytes in turn come to hold their own counts: a byte of 0xFF
  // becomes 0xAA, 0x44, then 0x08.
  bits = bits - ((bits >> 1) & 0x5555555555555555u);
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  // The product sums the eight bytes into the top one, where the largest total, 64, fits.
  return static_cast<int>((bits * 0x0101010101010101u) >> 56);
}

// Compiled into a function whose target has POPCNT, this is the
// instruction.
inline int CountBitsBuiltin(std::uint64_t bits) { return std::popcount(bits); }

// The body has to be inlined into each caller, whose target attribute decides which instructions
// it becomes.
template <int (*CountBits)(std::uint64_t)>
[[gnu::always_inline]] inline void CountSpan(const std::uint64_t* a,
                                             const std::uint64_t* b,
                                             const std::uint64_t* keep,
                                             std::size_t blocks,
                                             PairState& state) {
  std::uint64_t sites = 0;
  std::uint64_t transitions = 0;
  std::uint64_t differences = 0;
  std::uint64_t gap_runs = 0;
  std::uint64_t carry = state.carry;
  for (std::size_t w = 0; w < blocks * kPlaneWords; ++w) {
    // Word w of `keep` belongs to block w / 4, word w % 4 of a plane: w = 5 gives at = 17.
    const std::size_t at = w / kPlaneWords * kBlockWords + w % kPlaneWords;
    const std::uint64_t kept = keep[w];
    const std::uint64_t gap_a = a[at + kGap];
    const std::uint64_t gap_b = b[at + kGap];
    const std::uint64_t compared = kept & ~(gap_a | gap_b);
    const std::uint64_t one_gap = kept & (gap_a ^ gap_b);
    const std::uint64_t class_apart = a[at + kClass] ^ b[at + kClass];
    const std::uint64_t member_apart = a[at + kMember] ^ b[at + kMember];
    const std::uint64_t other_a = a[at + kOther];
    const std::uint64_t other_b = b[at + kOther];
    const std::uint64_t differ =
        compared & (class_apart | member_apart | (other_a ^ other_b));
    const std::uint64_t transition =
        compared & member_apart & ~(class_apart | other_a | other_b);

    const std::uint64_t passed = ~compared;
    // Gaps in one sequence at positions 1 and 2, with 0 and 3 compared: passed 0110 + one_gap 0110
    // = 1100, and of the compared sites just position 3 is set, so the run counts once.
    const std::uint64_t partial = passed + one_gap;
    const std::uint64_t sum = partial + carry;
    // At most one of the two additions can wrap, so the carry stays 0 or 1.
    carry = static_cast<std::uint64_t>(partial < passed) |
            static_cast<std::uint64_t>(sum < partial);

    sites += static_cast<std::uint64_t>(CountBits(compared));
    transitions += static_cast<std::uint64_t>(CountBits(transition));
    differences += static_cast<std::uint64_t>(CountBits(differ));
    gap_runs += static_cast<std::uint64_t>(CountBits(sum & compared));
  }
  state.sites += sites;
  state.transitions += transitions;
  state.differences += differences;
  state.gap_runs += gap_runs;
  state.carry = carry;
}

}  // namespace

void CountSpanPortable(const std::uint64_t* a, const std::uint64_t* b,
                       const std::uint64_t* keep, std::size_t blocks,
                       PairState& state) {
  CountSpan<CountBitsPlain>(a, b, keep, blocks, state);
}

#if defined(__x86_64__)
// Must run on a processor with POPCNT; the public counting functions check KernelPathSupported
// first.
[[gnu::target("popcnt")]] void CountSpanPopcnt(const std::uint64_t* a,
                                               const std::uint64_t* b,
                                               const std::uint64_t* keep,
                                               std::size_t blocks,
                                               PairState& state) {
  CountSpan<CountBitsBuiltin>(a, b, keep, blocks, state);
}
#else
void CountSpanPopcnt(const std::uint64_t* a, const std::uint64_t* b,
                     const std::uint64_t* keep, std::size_t blocks,
                     PairState& state) {
  CountSpan<CountBitsBuiltin>(a, b, keep, blocks, state);
}
#endif

}  // namespace peltrix::dist
