#ifndef PELTRIX_TOOLS_DISTANCES_KERNEL_PAIR_ORDER_H_
#define PELTRIX_TOOLS_DISTANCES_KERNEL_PAIR_ORDER_H_

#include <algorithm>
#include <cstdint>

// The order of the pairs i < j of n sequences (numbered from 0) in a whole
// run: (0,1), (0,2), ..., (0,n-1), (1,2), ..., (n-2,n-1). Pair indexes run
// from 0 in that order; row i holds the pairs (i, j) for every j > i. Every
// count here fits in 64 bits for n below 2^32.
namespace peltrix::dist {

// The pairs before row `row`'s first pair: row (2n - row - 1) / 2.
constexpr std::uint64_t PairsBeforeRow(std::uint64_t n, std::uint64_t row) {
  if (n == 0) return 0;
  // One of row and 2n - row - 1 is even: halve that one first.
  const std::uint64_t other = 2 * n - row - 1;
  return row % 2 == 0 ? (row / 2) * other : row * (other / 2);
}

// The pairs of n sequences: n (n - 1) / 2.
constexpr std::uint64_t PairCount(std::uint64_t n) {
  return n == 0 ? 0 : PairsBeforeRow(n, n - 1);
}

// The pairs whose row is in [row_begin, row_end).
constexpr std::uint64_t PairsInRows(std::uint64_t n, std::uint64_t row_begin,
                                    std::uint64_t row_end) {
  row_end = std::min(row_end, n);
  if (row_begin >= row_end) return 0;
  return PairsBeforeRow(n, row_end) - PairsBeforeRow(n, row_begin);
}

// The index of pair (i, j), i < j < n.
constexpr std::uint64_t IndexOfPair(std::uint64_t n, std::uint64_t i,
                                    std::uint64_t j) {
  return PairsBeforeRow(n, i) + (j - i - 1);
}

// A pair, numbered from 0.
struct PairIndex {
  std::uint64_t i = 0;
  std::uint64_t j = 0;

  friend bool operator==(const PairIndex&, const PairIndex&) = default;
};

// The pair at `index`, below PairCount(n).
constexpr PairIndex PairAt(std::uint64_t n, std::uint64_t index) {
  // The last row whose first pair is at or before `index`.
  std::uint64_t low = 0;
  std::uint64_t high = n - 1;  // PairsBeforeRow(n, n - 1) > index
  while (high - low > 1) {
    const std::uint64_t middle = low + (high - low) / 2;
    if (PairsBeforeRow(n, middle) <= index) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return PairIndex{low, low + 1 + (index - PairsBeforeRow(n, low))};
}

// The pair after `pair` in the order of a run of n sequences.
constexpr PairIndex NextPair(std::uint64_t n, PairIndex pair) {
  if (++pair.j == n) {
    ++pair.i;
    pair.j = pair.i + 1;
  }
  return pair;
}

// A range [begin, end) of pair indexes.
struct PairRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;

  constexpr std::uint64_t size() const { return end - begin; }
  friend bool operator==(const PairRange&, const PairRange&) = default;
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_KERNEL_PAIR_ORDER_H_
