#ifndef PELTRIX_TOOLS_DISTANCES_KERNEL_PAIR_SPAN_H_
#define PELTRIX_TOOLS_DISTANCES_KERNEL_PAIR_SPAN_H_

#include <cstddef>
#include <cstdint>

#include "distances/kernel/site_planes.h"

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

// The wide path counts one sequence (the row) against a group of
// kGroupLanes sequences at once, each 64-bit lane of a vector one pair, on
// blocks prepared for it. A prepared row has the layout of SitePlanes
// blocks with these planes:
//   passed     a gap, or a column left out;
//   purine     A or G;
//   pyrimidine T or C;
//   member     C or G.
// A column left out is thus a column where both have a gap. A prepared
// group holds the prepared rows of its kGroupLanes sequences side by side:
// word k of lane l at k * kGroupLanes + l.
inline constexpr std::size_t kGroupLanes = 4;
enum PreparedPlane : std::size_t {
  kPassed = 0,
  kPurine = 4,
  kPyrimidine = 8,
  kMemberOf = 12
};

// Prepare `blocks` blocks of sequences (SitePlanes blocks), with `keep`
// the column bits of those blocks (kPlaneWords words a block): one
// sequence into blocks * kBlockWords words at `out`, or kGroupLanes
// sequences into lanes [0, kGroupLanes) of a group of `group_lanes` lanes
// (a multiple of kGroupLanes) at `out`, word k of lane l at k *
// group_lanes + l; a
// wider group is thus prepared kGroupLanes lanes at a time. A null
// sequence of a group is passed over everywhere (the lanes of a group
// short of sequences).
void PrepareRowAvx2(const std::uint64_t* sequence, const std::uint64_t* keep,
                    std::size_t blocks, std::uint64_t* out);
void PrepareGroupAvx2(const std::uint64_t* const* sequences,
                      const std::uint64_t* keep, std::size_t blocks,
                      std::uint64_t* out,
                      std::size_t group_lanes = kGroupLanes);

// Adds what a wide path counted over `blocks` blocks to states[0] ..
// states[group_lanes - 1]: counts[t][l] is lane l's count of the
// positions passed over (t = 0), transversions, transitions and runs
// closed, carries[l] its run carry after the last block.
template <std::size_t group_lanes>
inline void AddLaneCounts(std::size_t blocks,
                          const std::uint64_t (&counts)[4][group_lanes],
                          const std::uint64_t (&carries)[group_lanes],
                          PairState* states) {
  for (std::size_t l = 0; l < group_lanes; ++l) {
    PairState& state = states[l];
    state.sites += blocks * kBlockPositions - counts[0][l];
    state.transitions += counts[2][l];
    state.differences += counts[1][l] + counts[2][l];
    state.gap_runs += counts[3][l];
    state.carry = carries[l];
  }
}

// Adds `blocks` prepared blocks of the row `row` against the group `group`
// to states[0] .. states[kGroupLanes - 1]. Per lane the sum ~C + X runs
// along the words, its carry out of one word the carry into the next; the
// counts are summed in carry-save form, four words at a time.
void CountGroupAvx2(const std::uint64_t* row, const std::uint64_t* group,
                    std::size_t blocks, PairState* states);

// The same with 512-bit vectors, on a group of kWideGroupLanes sequences:
// the counts a word at a time with the population count of each lane.
inline constexpr std::size_t kWideGroupLanes = 8;
void CountGroupAvx512(const std::uint64_t* row, const std::uint64_t* group,
                      std::size_t blocks, PairState* states);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_KERNEL_PAIR_SPAN_H_
