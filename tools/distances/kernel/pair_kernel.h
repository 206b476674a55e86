#ifndef PELTRIX_TOOLS_DISTANCES_KERNEL_PAIR_KERNEL_H_
#define PELTRIX_TOOLS_DISTANCES_KERNEL_PAIR_KERNEL_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "distances/kernel/column_set.h"
#include "distances/kernel/pair_order.h"
#include "distances/kernel/site_planes.h"

namespace peltrix::dist {

// What the comparison of one pair of sequences counts over the columns of
// a ColumnSet, position by position in increasing order:
// - a column where both have a gap is passed over;
// - a column where exactly one has a gap opens a gap run or lengthens the
//   one under way;
// - a column where neither has a gap is a compared site; it first closes
//   the run under way, if any, which then counts in gap_runs. A differing
//   site is a transition when the codes differ by one and do not sum to 5
//   (T/C, A/G), a transversion otherwise (an other code against a base
//   included; two other codes are identical).
// A run still open after the last column is not counted.
struct SiteCounts {
  std::uint64_t sites = 0;
  std::uint64_t transitions = 0;
  std::uint64_t transversions = 0;
  std::uint64_t gap_runs = 0;

  friend bool operator==(const SiteCounts&, const SiteCounts&) = default;
};

// The ways of counting: all give the same counts. kPortable uses 64-bit
// words and plain integer operations; kPopcnt the same words with the
// POPCNT instruction; kAvx2 256-bit vectors; kAvx512 512-bit vectors with
// a population count a lane (AVX-512 VPOPCNTDQ).
enum class KernelPath { kPortable, kPopcnt, kAvx2, kAvx512 };

// The rows of a tile of the kernel: the columns are read once for this many
// rows counted together, once for each of fewer rows asked for at once.
inline constexpr std::size_t kTileRows = 32;

// Whether this processor can run `path`.
bool KernelPathSupported(KernelPath path);

// The fastest path this processor can run.
KernelPath FastestKernelPath();

// Counts the pairs (i, j) for every j in [j_begin, j_end), into
// out[j - j_begin]. False, with nothing written, unless `i` and every j are
// below planes.size(), `out` holds j_end - j_begin elements or more,
// `columns` is made for planes.length() and this processor can run `path`.
[[nodiscard]] bool CountRowPairs(const SitePlanes& planes,
                                 const ColumnSet& columns, std::size_t i,
                                 std::size_t j_begin, std::size_t j_end,
                                 std::span<SiteCounts> out,
                                 KernelPath path = FastestKernelPath());

// Counts every pair i < j of the n = planes.size() sequences with i in
// [row_begin, row_end), in the order (i, i+1), (i, i+2), ..., (i, n-1),
// (i+1, i+2), ..., into `out`. False, with nothing written, unless
// row_begin <= row_end <= n, `out` holds PairsInRows(n, row_begin, row_end)
// elements or more, `columns` is made for planes.length() and this
// processor can run `path`. The counts of a pair do not depend on the rows
// asked for with it.
[[nodiscard]] bool CountTriangleRows(const SitePlanes& planes,
                                     const ColumnSet& columns,
                                     std::size_t row_begin, std::size_t row_end,
                                     std::span<SiteCounts> out,
                                     KernelPath path = FastestKernelPath());

// Counts the pairs (i, j) with i in [row_begin, row_end) and j in
// [max(j_begin, i + 1), j_end), the block of the triangle those rows and
// sequences share, into out[(i - row_begin) * (j_end - j_begin) + (j -
// j_begin)]; the elements of pairs with j <= i are left as they are. With
// few sequences a call, the output stays small whatever n is, and the rows
// are still counted a tile at a time. False, with nothing written, unless
// row_begin <= row_end <= n, j_begin <= j_end <= n, `out` holds (row_end -
// row_begin) * (j_end - j_begin) elements or more, `columns` is made for
// planes.length() and this processor can run `path`.
[[nodiscard]] bool CountBlockPairs(const SitePlanes& planes,
                                   const ColumnSet& columns,
                                   std::size_t row_begin, std::size_t row_end,
                                   std::size_t j_begin, std::size_t j_end,
                                   std::span<SiteCounts> out,
                                   KernelPath path = FastestKernelPath());

// The same counts for one pair taken one position at a time, from the base
// codes: columns [begin, end) of `a` and `b`, stopping at the shorter of the
// two, and of those only the columns p where kept[p] is not 0 when `kept` is
// not empty (a column past the end of a non-empty `kept` is dropped). Any
// byte outside 1 to 6 counts as other (6).
SiteCounts CountPairBySite(std::span<const unsigned char> a,
                           std::span<const unsigned char> b, std::size_t begin,
                           std::size_t end,
                           std::span<const unsigned char> kept = {});

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_KERNEL_PAIR_KERNEL_H_
