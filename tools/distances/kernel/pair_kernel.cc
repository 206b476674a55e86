#include "distances/kernel/pair_kernel.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "distances/kernel/pair_span.h"
#include "store/processor.h"

namespace peltrix::dist {
namespace {

// Pairs are counted in tiles of kTileRows rows against kTileColumns
// sequences, kChunkBlocks blocks (8192 columns) at a time: the chunks of
// the tile's sequences, 4 KiB each, then stay in the core's second-level
// cache while every pair of the tile uses them. Each column's chunk is
// read (and on the wide path prepared) once per tile, so the more rows a
// tile has, the less the columns are read again.
constexpr std::size_t kTileColumns = 64;
constexpr std::size_t kChunkBlocks = 32;
// The wide paths keep only the tile's rows and one group of columns at a
// time, so their tiles are wider: the rows are prepared once per tile.
constexpr std::size_t kWideTileColumns = 128;
static_assert(kWideTileColumns % kWideGroupLanes == 0 &&
              kWideGroupLanes % kGroupLanes == 0);

SpanCounter CounterFor(KernelPath path) {
  return path == KernelPath::kPopcnt ? CountSpanPopcnt : CountSpanPortable;
}

SiteCounts Finish(const PairState& state) {
  return {.sites = state.sites,
          .transitions = state.transitions,
          .transversions = state.differences - state.transitions,
          .gap_runs = state.gap_runs};
}

// Words of 64 bits kept at a 32-byte boundary.
class AlignedWords {
 public:
  explicit AlignedWords(std::size_t count) : words_(count + 3) {}
  std::uint64_t* data() {
    const auto address = reinterpret_cast<std::uintptr_t>(words_.data());
    return words_.data() + (32 - address % 32) % 32 / 8;
  }

 private:
  std::vector<std::uint64_t> words_;
};

// A wide path: how many sequences a group holds, and how a row is counted
// against a group.
struct GroupPath {
  std::size_t lanes;
  void (*count)(const std::uint64_t* row, const std::uint64_t* group,
                std::size_t blocks, PairState* states);
};

// CountTile on a wide path: the tile's rows are prepared a chunk at a
// time, then the tile's columns, a group of `path.lanes` at a time, each
// group counted against every row while it stays in the first-level
// cache; the planes of the next group are asked for meanwhile, a few
// blocks before each row. The lanes past j_end count a sequence passed
// over everywhere, into states that are never taken.
template <typename Take>
void CountTileGrouped(const SitePlanes& planes, const ColumnSet& columns,
                      std::size_t i_begin, std::size_t i_end,
                      std::size_t j_begin, std::size_t j_end, bool upper_only,
                      GroupPath path, Take take) {
  constexpr std::size_t kRowWords = kChunkBlocks * kBlockWords;
  const std::size_t lanes = path.lanes;
  const std::size_t blocks = columns.block_count();
  const std::size_t first = columns.first_block() * kBlockWords;
  AlignedWords row_buffer(kTileRows * kRowWords);
  AlignedWords group_buffer(lanes * kRowWords);
  std::uint64_t* const rows = row_buffer.data();
  std::uint64_t* const group = group_buffer.data();
  std::vector<PairState> states(kTileRows * kWideTileColumns);
  // The planes of sequence s for chunk c.
  const auto source = [&](std::size_t s, std::size_t c) {
    return planes.Sequence(s) + first + c * kBlockWords;
  };
  for (std::size_t i0 = i_begin; i0 < i_end; i0 += kTileRows) {
    const std::size_t i1 = std::min(i_end, i0 + kTileRows);
    const std::size_t j_first =
        upper_only ? std::max(j_begin, i0 + 1) : j_begin;
    for (std::size_t j0 = j_first; j0 < j_end; j0 += kWideTileColumns) {
      const std::size_t j1 = std::min(j_end, j0 + kWideTileColumns);
      const std::size_t group_count = (j1 - j0 + lanes - 1) / lanes;
      std::fill(states.begin(), states.end(), PairState{});
      for (std::size_t c = 0; c < blocks; c += kChunkBlocks) {
        const std::size_t chunk = std::min(kChunkBlocks, blocks - c);
        const std::uint64_t* const keep = columns.keep() + c * kPlaneWords;
        for (std::size_t i = i0; i < i1; ++i) {
          PrepareRowAvx2(source(i, c), keep, chunk,
                         rows + (i - i0) * kRowWords);
        }
        for (std::size_t g = 0; g < group_count; ++g) {
          const std::size_t g_first = j0 + g * lanes;
          const std::uint64_t* sequences[kWideGroupLanes];
          for (std::size_t l = 0; l < lanes; ++l) {
            sequences[l] = g_first + l < j1 ? source(g_first + l, c) : nullptr;
          }
          for (std::size_t l = 0; l < lanes; l += kGroupLanes) {
            PrepareGroupAvx2(sequences + l, keep, chunk, group + l, lanes);
          }
          // The next group's planes are asked for a few blocks a row
          // meanwhile.
          const bool last = g + 1 == group_count;
          const std::size_t next_c = last ? c + kChunkBlocks : c;
          const std::size_t next_first = last ? j0 : g_first + lanes;
          const std::size_t next_blocks =
              next_c < blocks ? std::min(kChunkBlocks, blocks - next_c) : 0;
          const std::size_t step = (next_blocks + (i1 - i0) - 1) / (i1 - i0);
          const std::size_t j_last = std::min(j1, g_first + lanes) - 1;
          for (std::size_t i = i0; i < i1; ++i) {
            for (std::size_t b = (i - i0) * step;
                 b < std::min(next_blocks, (i - i0 + 1) * step); ++b) {
              for (std::size_t j = next_first;
                   j < std::min(j1, next_first + lanes); ++j) {
                const std::uint64_t* const block =
                    source(j, next_c) + b * kBlockWords;
                __builtin_prefetch(block, 0, 2);
                __builtin_prefetch(block + kBlockWords / 2, 0, 2);
              }
            }
            if (upper_only && i >= j_last) continue;
            path.count(rows + (i - i0) * kRowWords, group, chunk,
                       &states[(i - i0) * kWideTileColumns + g * lanes]);
          }
        }
      }
      for (std::size_t i = i0; i < i1; ++i) {
        for (std::size_t j = j0; j < j1; ++j) {
          if (!upper_only || i < j) {
            take(i, j, Finish(states[(i - i0) * kWideTileColumns + (j - j0)]));
          }
        }
      }
    }
  }
}

// Counts the pairs (i, j) of rows [i_begin, i_end) and sequences [j_begin,
// j_end), only those with i < j when `upper_only`, handing each to
// `take(i, j, counts)`.
template <typename Take>
void CountTile(const SitePlanes& planes, const ColumnSet& columns,
               std::size_t i_begin, std::size_t i_end, std::size_t j_begin,
               std::size_t j_end, bool upper_only, KernelPath path, Take take) {
  const auto wanted = [upper_only](std::size_t i, std::size_t j) {
    return !upper_only || i < j;
  };
  if (path == KernelPath::kAvx2 || path == KernelPath::kAvx512) {
    const GroupPath group = path == KernelPath::kAvx512
                                ? GroupPath{kWideGroupLanes, CountGroupAvx512}
                                : GroupPath{kGroupLanes, CountGroupAvx2};
    CountTileGrouped(planes, columns, i_begin, i_end, j_begin, j_end,
                     upper_only, group, take);
    return;
  }
  const SpanCounter count = CounterFor(path);
  const std::size_t blocks = columns.block_count();
  const std::size_t first = columns.first_block() * kBlockWords;
  std::vector<PairState> states(kTileRows * kTileColumns);
  for (std::size_t i0 = i_begin; i0 < i_end; i0 += kTileRows) {
    const std::size_t i1 = std::min(i_end, i0 + kTileRows);
    const std::size_t j_first =
        upper_only ? std::max(j_begin, i0 + 1) : j_begin;
    for (std::size_t j0 = j_first; j0 < j_end; j0 += kTileColumns) {
      const std::size_t j1 = std::min(j_end, j0 + kTileColumns);
      std::fill(states.begin(), states.end(), PairState{});
      for (std::size_t c = 0; c < blocks; c += kChunkBlocks) {
        const std::size_t chunk = std::min(kChunkBlocks, blocks - c);
        const std::uint64_t* const keep = columns.keep() + c * kPlaneWords;
        const std::size_t at = first + c * kBlockWords;
        for (std::size_t j = j0; j < j1; ++j) {
          const std::uint64_t* const b = planes.Sequence(j) + at;
          for (std::size_t i = i0; i < i1; ++i) {
            if (!wanted(i, j)) continue;
            count(planes.Sequence(i) + at, b, keep, chunk,
                  states[(i - i0) * kTileColumns + (j - j0)]);
          }
        }
      }
      for (std::size_t i = i0; i < i1; ++i) {
        for (std::size_t j = j0; j < j1; ++j) {
          if (wanted(i, j)) {
            take(i, j, Finish(states[(i - i0) * kTileColumns + (j - j0)]));
          }
        }
      }
    }
  }
}

}  // namespace

bool KernelPathSupported(KernelPath path) {
  const store::ProcessorFeatures& processor = store::ThisProcessor();
  switch (path) {
    case KernelPath::kPortable:
      return true;
    case KernelPath::kPopcnt:
      return processor.popcnt;
    case KernelPath::kAvx2:
      return processor.avx2 && processor.popcnt;
    case KernelPath::kAvx512:
      return processor.avx512_popcount && processor.avx2 && processor.popcnt;
  }
  return false;
}

KernelPath FastestKernelPath() {
  static const KernelPath fastest = [] {
    for (const KernelPath path :
         {KernelPath::kAvx512, KernelPath::kAvx2, KernelPath::kPopcnt}) {
      if (KernelPathSupported(path)) return path;
    }
    return KernelPath::kPortable;
  }();
  return fastest;
}

bool CountRowPairs(const SitePlanes& planes, const ColumnSet& columns,
                   std::size_t i, std::size_t j_begin, std::size_t j_end,
                   std::span<SiteCounts> out, KernelPath path) {
  const std::size_t n = planes.size();
  if (!KernelPathSupported(path) || columns.length() != planes.length() ||
      i >= n || j_begin > j_end || j_end > n || out.size() < j_end - j_begin) {
    return false;
  }
  CountTile(planes, columns, i, i + 1, j_begin, j_end, false, path,
            [&](std::size_t, std::size_t j, const SiteCounts& counts) {
              out[j - j_begin] = counts;
            });
  return true;
}

bool CountTriangleRows(const SitePlanes& planes, const ColumnSet& columns,
                       std::size_t row_begin, std::size_t row_end,
                       std::span<SiteCounts> out, KernelPath path) {
  const std::size_t n = planes.size();
  if (!KernelPathSupported(path) || columns.length() != planes.length() ||
      row_begin > row_end || row_end > n ||
      out.size() < PairsInRows(n, row_begin, row_end)) {
    return false;
  }
  if (row_begin == row_end) return true;
  const std::size_t base = PairsBeforeRow(n, row_begin);
  CountTile(planes, columns, row_begin, row_end, row_begin + 1, n, true, path,
            [&](std::size_t i, std::size_t j, const SiteCounts& counts) {
              out[PairsBeforeRow(n, i) - base + (j - i - 1)] = counts;
            });
  return true;
}

bool CountBlockPairs(const SitePlanes& planes, const ColumnSet& columns,
                     std::size_t row_begin, std::size_t row_end,
                     std::size_t j_begin, std::size_t j_end,
                     std::span<SiteCounts> out, KernelPath path) {
  const std::size_t n = planes.size();
  if (!KernelPathSupported(path) || columns.length() != planes.length() ||
      row_begin > row_end || row_end > n || j_begin > j_end || j_end > n ||
      out.size() / std::max<std::size_t>(j_end - j_begin, 1) <
          row_end - row_begin) {
    return false;
  }
  const std::size_t width = j_end - j_begin;
  if (row_begin == row_end || width == 0) return true;
  CountTile(planes, columns, row_begin, row_end, j_begin, j_end, true, path,
            [&](std::size_t i, std::size_t j, const SiteCounts& counts) {
              out[(i - row_begin) * width + (j - j_begin)] = counts;
            });
  return true;
}

SiteCounts CountPairBySite(std::span<const unsigned char> a,
                           std::span<const unsigned char> b, std::size_t begin,
                           std::size_t end,
                           std::span<const unsigned char> kept) {
  constexpr int kGapCode = 5;
  constexpr int kOtherCode = 6;
  const auto code = [](unsigned char byte) {
    return byte >= 1 && byte <= kOtherCode ? int{byte} : kOtherCode;
  };
  SiteCounts counts;
  std::uint64_t open_run = 0;
  end = std::min({end, a.size(), b.size()});
  for (std::size_t p = begin; p < end; ++p) {
    if (!kept.empty() && (p >= kept.size() || kept[p] == 0)) continue;
    const int x = code(a[p]);
    const int y = code(b[p]);
    if (x == kGapCode && y == kGapCode) continue;
    if (x == kGapCode || y == kGapCode) {
      ++open_run;
      continue;
    }
    if (open_run > 0) {
      ++counts.gap_runs;
      open_run = 0;
    }
    ++counts.sites;
    if (x != y) {
      const int apart = x > y ? x - y : y - x;
      if (apart == 1 && x + y != 5) {
        ++counts.transitions;
      } else {
        ++counts.transversions;
      }
    }
  }
  return counts;
}

}  // namespace peltrix::dist
