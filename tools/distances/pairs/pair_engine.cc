/*
 * Compares the chosen columns of pairs of sequences and turns the counts into batches of results,
 * either with the bit-plane kernel or with a walk over copied base codes that also yields the
 * lengths of gap runs. The way is settled when the counter is built: a filled column_set_ means
 * the kernel, an empty one the walk, and the counting methods branch on it. BlockPlan cuts the
 * numbered pairs into blocks, which RunPairs has worker threads count and format while the calling
 * thread emits their text in order. During a run the counter and the plan are only read; a worker
 * changes its own scratch space and text.
 */
#include "distances/pairs/pair_engine.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "analysis/site_count.h"
#include "store/base_codes.h"

namespace peltrix::dist {
namespace {

constexpr std::uint64_t kFewestPairs = 2048;
constexpr std::uint64_t kMostPairs = 16384;

// The counts of a pair walked position by position.
SiteCounts SiteCountsOf(const analysis::PairCounts<std::int64_t>& walked) {
  return {.sites = static_cast<std::uint64_t>(walked.Sites),
          .transitions = static_cast<std::uint64_t>(walked.Transitions),
          .transversions = static_cast<std::uint64_t>(walked.Transversions),
          .gap_runs = static_cast<std::uint64_t>(walked.GapRuns)};
}

}  // namespace

// Keeps the address of the alignment's planes, not a copy, so the alignment must outlive the
// counter and stay where it is.
PairCounter::PairCounter(const Alignment& alignment, const ColumnChoice& choice)
    : sequences_(alignment.size()), planes_(&alignment.planes) {
  column_set_.emplace(alignment.length, choice.begin, choice.end);
  // The set is made for the alignment's own length just above.
  if (choice.complete_deletion &&
      !column_set_->DropGapColumns(alignment.planes))
    std::abort();
}

// Leaves column_set_ empty, which sends later calls down the walk. The kept columns are listed
// first, then each sequence's codes at those columns are copied side by side, so the walk meets no
// dropped column. With columns 2, 3 and 7 kept, sequence 4 (from 0) fills kept_codes_[12] to
// kept_codes_[14].
PairCounter PairCounter::WithGapRuns(const Alignment& alignment,
                                     const ColumnChoice& choice) {
  PairCounter counter;
  counter.sequences_ = alignment.size();
  const std::size_t n = alignment.size();
  const std::size_t length = alignment.length;
  // An end past the alignment is cut to its length; a begin at or past the end keeps no column.
  const std::size_t end = std::min(choice.end, length);
  std::vector<std::size_t> kept;
  for (std::size_t p = choice.begin; p < end; ++p) {
    bool keep = true;
    if (choice.complete_deletion) {
      // One gap in any sequence drops the column for all pairs, so the scan stops at the first one
      // found.
      for (std::size_t s = 0; s < n && keep; ++s)
        keep = alignment.codes[s * length + p] != store::Gap;
    }
    if (keep) kept.push_back(p);
  }
  counter.kept_ = kept.size();
  counter.kept_codes_.resize(n * kept.size());
  for (std::size_t s = 0; s < n; ++s) {
    const unsigned char* const from = alignment.codes.data() + s * length;
    unsigned char* const to = counter.kept_codes_.data() + s * kept.size();
    for (std::size_t k = 0; k < kept.size(); ++k) to[k] = from[kept[k]];
  }
  return counter;
}

std::size_t PairCounter::columns() const {
  return column_set_ ? column_set_->Count() : kept_;
}

// Both paths give `take` spans over the scratch vectors, which are cleared and filled again after
// it returns, so `take` must be done with a batch, or have copied it, by then.
void PairCounter::CountRows(
    std::size_t row_begin, std::size_t row_end, std::uint64_t min_sites,
    const FigureChoice& figures, Scratch& scratch,
    const std::function<void(const PairBatch&)>& take) const {
  const std::size_t n = sequences_;
  row_end = std::min(row_end, n);
  if (row_begin >= row_end) return;
  std::vector<PairResult>& pairs = scratch.pairs;
  std::vector<std::int64_t>& runs = scratch.runs;
  if (column_set_) {
    std::vector<SiteCounts>& counts = scratch.counts;
    counts.resize(PairsInRows(n, row_begin, row_end));
    // The rows and the output are sized to fit just above, and the default
    // path is one this processor runs, so a refusal is a fault of this code.
    if (!CountTriangleRows(*planes_, *column_set_, row_begin, row_end, counts))
      std::abort();
    pairs.clear();
    // k runs on across the rows instead of being worked out from i and j. That holds only while
    // the kernel lays its counts out in the order of these two loops: (0,1), (0,2), (0,3), (1,2)
    // and so on for 4 sequences.
    std::size_t k = 0;
    for (std::size_t i = row_begin; i < row_end; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        pairs.push_back(MakePairResult(static_cast<std::uint32_t>(i),
                                       static_cast<std::uint32_t>(j),
                                       counts[k++], min_sites, figures));
        // A full batch goes out even in the middle of a row: 5,000 pairs make batches of 2,048,
        // 2,048 and 904.
        if (pairs.size() == kBatchPairs) {
          take(PairBatch{pairs, {}});
          pairs.clear();
        }
      }
    }
    if (!pairs.empty()) take(PairBatch{pairs, {}});
    return;
  }
  analysis::GapRunList<std::int64_t> pair_runs;
  // Runs with at least one column between them number at most half the columns, rounded up, so
  // this room spares the walk from growing the list pair by pair.
  pair_runs.reserve(kept_ / 2 + 1);
  const int last = static_cast<int>(kept_);
  for (std::size_t i = row_begin; i < row_end; ++i) {
    pairs.clear();
    runs.clear();
    const std::span<const unsigned char> a(kept_codes_.data() + i * kept_,
                                           kept_);
    for (std::size_t j = i + 1; j < n; ++j) {
      const std::span<const unsigned char> b(kept_codes_.data() + j * kept_,
                                             kept_);
      const SiteCounts counts =
          SiteCountsOf(analysis::CountPair(a, b, 1, last, pair_runs));
      PairResult result = MakePairResult(static_cast<std::uint32_t>(i),
                                         static_cast<std::uint32_t>(j), counts,
                                         min_sites, figures);
      // The place is noted before the pair's own lengths are appended. The span over `runs` is
      // made only when the row is complete, since appending may move the vector's memory.
      result.runs_begin = runs.size();
      runs.insert(runs.end(), pair_runs.begin(), pair_runs.end());
      pairs.push_back(result);
    }
    if (!pairs.empty()) take(PairBatch{pairs, runs});
  }
}

// Grows each block by whole steps until it holds the target number of pairs, so blocks get more
// rows toward the bottom of the triangle, where rows are shorter. For 100 sequences and 4 threads,
// 4,950 / 64 = 77 pairs is raised to 2,048, and with steps of 8 the result is 0, 24, 64 and 100.
std::vector<std::size_t> BlockRows(std::size_t n, unsigned threads,
                                   std::size_t row_step) {
  row_step = std::max<std::size_t>(row_step, 1);
  std::vector<std::size_t> rows{0};
  // Without this return, n - 1 below would wrap around for n = 0.
  if (n < 2) {
    rows.push_back(n);
    return rows;
  }
  const std::uint64_t total = PairsBeforeRow(n, n - 1);
  // Aims at about sixteen row blocks a thread, so that a thread done early finds more to take. For
  // 1,000 sequences and 4 threads the target is 499,500 / 64 = 7,804 pairs, which the first 8 rows
  // reach with 7,964.
  const std::uint64_t target = std::clamp<std::uint64_t>(
      total / (std::uint64_t{threads} * 16), kFewestPairs, kMostPairs);
  std::size_t row = 0;
  while (row < n - 1) {
    std::size_t end = row;
    while (end < n - 1 &&
           PairsBeforeRow(n, end) - PairsBeforeRow(n, row) < target) {
      end += row_step;
    }
    end = std::min(end, n - 1);
    if (end == row) end = row + 1;
    rows.push_back(end);
    row = end;
  }
  // The loop ends at row n - 1, which has no later sequence to pair with; the last block takes
  // that empty row in, so the blocks cover all n rows.
  rows.back() = n;
  return rows;
}

// Only this constructor makes a block for a run without pairs; an empty part given to the other
// one leaves a plan of size 0.
BlockPlan::BlockPlan(std::size_t n, unsigned threads, std::uint64_t most_pairs,
                     std::size_t row_step)
    : BlockPlan(n, threads, most_pairs, PairRange{0, PairCount(n)}, row_step) {
  // A run without pairs still has its one empty block, to emit its end.
  if (last_ == first_) last_ = first_ + 1;
}

// Numbers the blocks of the whole run first and then finds those the part touches. Plans for
// different parts therefore share their block bounds only when n, threads, most_pairs and row_step
// are the same.
BlockPlan::BlockPlan(std::size_t n, unsigned threads, std::uint64_t most_pairs,
                     const PairRange& part, std::size_t row_step)
    : n_(n),
      most_pairs_(std::max<std::uint64_t>(most_pairs, 1)),
      part_{part.begin, std::min(part.end, PairCount(n))},
      rows_(BlockRows(n, threads, row_step)) {
  first_blocks_.reserve(rows_.size());
  std::size_t blocks = 0;
  for (std::size_t r = 0; r + 1 < rows_.size(); ++r) {
    first_blocks_.push_back(blocks);
    const std::uint64_t pairs = PairsInRows(n_, rows_[r], rows_[r + 1]);
    // Rounds up: 600,000 pairs at 262,144 a block make 3 blocks, the last of 75,712. A row block
    // without pairs still counts as one.
    blocks += static_cast<std::size_t>(
        std::max<std::uint64_t>((pairs + most_pairs_ - 1) / most_pairs_, 1));
  }
  first_blocks_.push_back(blocks);
  if (part_.begin < part_.end) {
    first_ = BlockHolding(part_.begin);
    // Looks up the part's last pair rather than its end, which may be one past the last pair of
    // the run and so in no block.
    last_ = BlockHolding(part_.end - 1) + 1;
  }
}

RunBlock BlockPlan::WholeBlock(std::size_t b) const {
  // The row block that holds block b: the last whose first block is at
  // most b.
  const std::size_t r = static_cast<std::size_t>(
      std::upper_bound(first_blocks_.begin(), first_blocks_.end() - 1, b) -
      first_blocks_.begin() - 1);
  const std::uint64_t begin = PairsBeforeRow(n_, rows_[r]);
  const std::uint64_t end = PairsBeforeRow(n_, rows_[r + 1]);
  if (end - begin <= most_pairs_)
    return RunBlock{{begin, end}, rows_[r], rows_[r + 1]};
  // The index within the row block gives the first pair: piece 2 (from 0) of a row block beginning
  // at pair 1,000, cut at 262,144, begins at 525,288.
  const std::uint64_t at = begin + (b - first_blocks_[r]) * most_pairs_;
  return RunBlock{{at, std::min(end, at + most_pairs_)}, 0, 0};
}

std::size_t BlockPlan::BlockHolding(std::uint64_t k) const {
  // The row block whose pairs hold k, then its piece.
  std::size_t low = 0;
  std::size_t high = rows_.size() - 1;
  // Throughout, the first pair of row block `low` is at most k and that of `high` is above it, so
  // `low` holds k when the two are neighbours. k must be a pair of the run.
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    if (PairsBeforeRow(n_, rows_[mid]) <= k) {
      low = mid;
    } else {
      high = mid;
    }
  }
  const std::uint64_t begin = PairsBeforeRow(n_, rows_[low]);
  const std::uint64_t pairs = PairsInRows(n_, rows_[low], rows_[low + 1]);
  if (pairs <= most_pairs_) return first_blocks_[low];
  return first_blocks_[low] +
         static_cast<std::size_t>((k - begin) / most_pairs_);
}

RunBlock BlockPlan::operator[](std::size_t b) const {
  RunBlock block = WholeBlock(first_ + b);
  const PairRange cut{std::max(block.pairs.begin, part_.begin),
                      std::min(block.pairs.end, part_.end)};
  // A row block cut to the part is a range of pairs, no longer whole rows.
  if (cut != block.pairs) block = RunBlock{cut, 0, 0};
  return block;
}

// Counts the whole range before making any result, so the scratch space holds the counts of all
// its pairs at once, and the range's length sets the memory used.
void PairCounter::CountRange(
    const PairRange& range, std::uint64_t min_sites,
    const FigureChoice& figures, Scratch& scratch,
    const std::function<void(const PairBatch&)>& take) const {
  CountPairs(range.begin, range.end, scratch.counts, scratch.runs);
  const std::uint64_t n = sequences_;
  const bool with_runs = !column_set_;
  std::vector<PairResult>& pairs = scratch.pairs;
  pairs.clear();
  // A pair's gap runs follow those of the pairs before it in the range.
  std::size_t runs_begin = 0;
  PairIndex at = PairAt(n, range.begin);
  for (const SiteCounts& counts : scratch.counts) {
    PairResult result = MakePairResult(static_cast<std::uint32_t>(at.i),
                                       static_cast<std::uint32_t>(at.j), counts,
                                       min_sites, figures);
    // Goes on counting across batches, since the span handed out begins at the range's first run;
    // CountRows starts anew with each row instead. Pairs with 2, 0 and 3 runs begin at 0, 2 and 2.
    result.runs_begin = runs_begin;
    runs_begin += counts.gap_runs;
    pairs.push_back(result);
    if (pairs.size() == kBatchPairs) {
      take(PairBatch{pairs, with_runs
                                ? std::span<const std::int64_t>(scratch.runs)
                                : std::span<const std::int64_t>()});
      pairs.clear();
    }
    at = NextPair(n, at);
  }
  if (!pairs.empty())
    take(PairBatch{pairs, with_runs
                              ? std::span<const std::int64_t>(scratch.runs)
                              : std::span<const std::int64_t>()});
}

bool RunPairs(const PairCounter& counter, std::uint64_t min_sites,
              const FigureChoice& figures, unsigned threads,
              const FormatBatch& format, const EmitText& emit,
              std::uint64_t most_pairs, std::size_t row_step) {
  // BlockRows divides by the number of threads, so zero must not reach it.
  threads = std::max(threads, 1u);
  const std::size_t n = counter.sequences();
  const BlockPlan blocks(n, threads, most_pairs, row_step);
  // One scratch space a thread, picked by worker number: no lock is needed, and the vectors keep
  // their memory from block to block.
  std::vector<PairCounter::Scratch> scratch(threads);
  return RunOrderedPieces(
      blocks.size(), threads,
      [&](unsigned worker, std::size_t b, std::string& text,
          const HandOn& hand_on) {
        const RunBlock block = blocks[b];
        // A block of the top rows of a large run has megabytes of text:
        // it goes on in pieces, so that a thread holds one of them.
        const auto take = [&](const PairBatch& batch) {
          // `format` has to append, because `text` still holds the lines of the block's earlier
          // batches until a piece is handed on.
          format(batch, text);
          if (text.size() >= kPieceTextBytes) hand_on(text);
        };
        if (block.row_begin < block.row_end) {
          counter.CountRows(block.row_begin, block.row_end, min_sites, figures,
                            scratch[worker], take);
        } else {
          counter.CountRange(block.pairs, min_sites, figures, scratch[worker],
                             take);
        }
      },
      [&](std::size_t b, const std::string& text, bool last) {
        const PairRange pairs = blocks[b].pairs;
        // How many pairs a piece covers is not known here, so a piece before the last reports only
        // the pairs ahead of its block. Progress may lag but does not run ahead of the text.
        return emit(text, last ? pairs.end : pairs.begin);
      },
      // A thread's counts for a block of rows take megabytes: each thread
      // frees its own as it ends, instead of the caller one after another
      // (5,000 sequences on 15 threads: 10-17 ms).
      [&scratch](unsigned worker) {
        scratch[worker] = PairCounter::Scratch{};
      });
}

void PairCounter::CountBlock(std::size_t row_begin, std::size_t row_end,
                             std::size_t j_begin, std::size_t j_end,
                             std::span<SiteCounts> out) const {
  // Asked only of the kernel's counter, for a block within the planes.
  if (!column_set_ || !CountBlockPairs(*planes_, *column_set_, row_begin,
                                       row_end, j_begin, j_end, out))
    std::abort();
}

void PairCounter::CountPairs(std::uint64_t first, std::uint64_t end,
                             std::vector<SiteCounts>& counts,
                             std::vector<std::int64_t>& runs) const {
  counts.clear();
  runs.clear();
  const std::uint64_t n = sequences_;
  end = std::min(end, PairCount(n));
  if (first >= end) return;

  if (column_set_) {
    counts.resize(end - first);
    const std::span<SiteCounts> out(counts);
    std::uint64_t k = first;
    // Splits the range into the rest of a row already begun, whole rows, and the start of a last
    // row. With 5 sequences, whose rows begin at pairs 0, 4, 7 and 9, the range [2, 8) becomes
    // (0,3) and (0,4), then row 1 whole, then (2,3) alone.
    while (k < end) {
      const PairIndex pair = PairAt(n, k);
      const std::uint64_t next_row = PairsBeforeRow(n, pair.i + 1);
      if (pair.j == pair.i + 1 && next_row <= end) {
        // Whole rows, up to the row that holds `end`, in the kernel's tiles.
        const std::size_t last =
            end == PairCount(n) ? static_cast<std::size_t>(n - 1)
                                : static_cast<std::size_t>(PairAt(n, end).i);
        const std::size_t row = static_cast<std::size_t>(pair.i);
        // `last` is exclusive. When `end` is the total, no pair has that number to look up, so n -
        // 1 closes the range, the one row without pairs.
        const std::uint64_t whole = PairsInRows(n, row, last);
        // The rows lie within the planes and `out` holds their pairs.
        if (!CountTriangleRows(*planes_, *column_set_, row, last,
                               out.subspan(k - first, whole)))
          std::abort();
        k += whole;
      } else {
        // Stops at the end of the row or of the range, whichever comes first; after a row's end
        // the next pass can take whole rows.
        const std::uint64_t stop = std::min(end, next_row);
        if (!CountRowPairs(*planes_, *column_set_, pair.i, pair.j,
                           pair.j + (stop - k),
                           out.subspan(k - first, stop - k)))
          std::abort();
        k = stop;
      }
    }
    return;
  }

  counts.reserve(end - first);
  analysis::GapRunList<std::int64_t> pair_runs;
  pair_runs.reserve(kept_ / 2 + 1);
  const int last = static_cast<int>(kept_);
  PairIndex at = PairAt(n, first);
  for (std::uint64_t k = first; k < end; ++k) {
    const std::span<const unsigned char> a(kept_codes_.data() + at.i * kept_,
                                           kept_);
    const std::span<const unsigned char> b(kept_codes_.data() + at.j * kept_,
                                           kept_);
    counts.push_back(
        SiteCountsOf(analysis::CountPair(a, b, 1, last, pair_runs)));
    // Lengths follow one another without separators; the pairs' gap_runs, added up in order, tell
    // where each pair's lengths begin.
    runs.insert(runs.end(), pair_runs.begin(), pair_runs.end());
    at = NextPair(n, at);
  }
}

}  // namespace peltrix::dist
