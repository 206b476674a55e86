#ifndef PELTRIX_TOOLS_DIST_PAIR_SPAN_H_
#define PELTRIX_TOOLS_DIST_PAIR_SPAN_H_

#include <cstddef>
#include <cstdint>

namespace peltrix::dist {

// The counts of one pair part way through its columns. `differences` is
// transitions plus transversions; `carry` is 1 while a gap run is open.
struct PairState {
  std::uint64_t sites = 0;
  std::uint64_t transitions = 0;
  std::uint64_t differences = 0;
  std::uint64_t gap_runs = 0;
  std::uint64_t carry = 0;
};

// Adds `blocks` consecutive blocks of the pair `a`, `b` (SitePlanes
// blocks) to `state`, with `keep` the column bits of those blocks
// (kPlaneWords words a block).
//
// Per 64 positions, with C the compared sites (kept, no gap in either) and
// X the kept positions where exactly one has a gap: a gap run closes at a
// compared site reached from an X position through non-compared positions
// only. The sum ~C + X (carried from word to word) does exactly that: a
// carry starts at each X bit (a 1 in both addends), runs through the ones
// of ~C and lands on the next compared site, whose bit in the sum is then
// 1; a compared site that no carry reaches has 0 in both addends. So the
// runs closed are the ones of (~C + X) & C, and the carry left after the
// last column is the run that is not counted.
using SpanCounter = void (*)(const std::uint64_t* a, const std::uint64_t* b,
                             const std::uint64_t* keep, std::size_t blocks,
                             PairState& state);

void CountSpanPortable(const std::uint64_t* a, const std::uint64_t* b,
                       const std::uint64_t* keep, std::size_t blocks,
                       PairState& state);
void CountSpanPopcnt(const std::uint64_t* a, const std::uint64_t* b,
                     const std::uint64_t* keep, std::size_t blocks,
                     PairState& state);
void CountSpanAvx2(const std::uint64_t* a, const std::uint64_t* b,
                   const std::uint64_t* keep, std::size_t blocks,
                   PairState& state);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DIST_PAIR_SPAN_H_
