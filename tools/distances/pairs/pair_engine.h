#ifndef PELTRIX_TOOLS_DISTANCES_PAIRS_PAIR_ENGINE_H_
#define PELTRIX_TOOLS_DISTANCES_PAIRS_PAIR_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "distances/input/alignment_input.h"
#include "distances/kernel/column_set.h"
#include "distances/pairs/ordered_blocks.h"
#include "distances/pairs/pair_results.h"

// Counts the pairs of an alignment, rows at a time, on any number of
// threads, and hands their results on in pair order.
namespace peltrix::dist {

// The columns compared: positions [begin, end) (from 0) less, with complete
// deletion, every column in which a sequence has a gap.
struct ColumnChoice {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool complete_deletion = false;
};

// How the pairs are counted: with the bit-plane kernel (the counts only),
// or with the program's own walk over the base codes of the chosen columns,
// which also gives the length of every gap run.
class PairCounter {
 public:
  // The kernel on `alignment.planes`.
  PairCounter(const Alignment& alignment, const ColumnChoice& choice);
  // The walk; needs `alignment.codes`. The chosen columns are copied out
  // once, the codes themselves are then no longer read.
  static PairCounter WithGapRuns(const Alignment& alignment,
                                 const ColumnChoice& choice);

  std::size_t sequences() const { return sequences_; }
  // The number of columns the pairs are compared over.
  std::size_t columns() const;

  // Hands the results of every pair of rows [row_begin, row_end) to
  // `take`, in pair order, in batches of at most kBatchPairs pairs (with
  // the gap runs: of whole rows). `scratch` holds the batches between
  // calls.
  static constexpr std::size_t kBatchPairs = 2048;
  struct Scratch {
    std::vector<SiteCounts> counts;
    std::vector<PairResult> pairs;
    std::vector<std::int64_t> runs;
  };
  void CountRows(std::size_t row_begin, std::size_t row_end,
                 std::uint64_t min_sites, const FigureChoice& figures,
                 Scratch& scratch,
                 const std::function<void(const PairBatch&)>& take) const;
  // The same for the pairs of `range`, which may begin and end inside a
  // row, counted at once with CountPairs; with the gap runs, every batch
  // carries those of the whole range.
  void CountRange(const PairRange& range, std::uint64_t min_sites,
                  const FigureChoice& figures, Scratch& scratch,
                  const std::function<void(const PairBatch&)>& take) const;

  // The counts alone of the pairs of rows [row_begin, row_end) with the
  // sequences [j_begin, j_end), laid out as CountBlockPairs lays them out.
  // The kernel's counter only (not WithGapRuns); `out` must hold the block.
  void CountBlock(std::size_t row_begin, std::size_t row_end,
                  std::size_t j_begin, std::size_t j_end,
                  std::span<SiteCounts> out) const;

  // The counts alone of the pairs [first, end) of the order of a whole
  // run, which may begin and end inside a row, into `counts`; with gap runs
  // their lengths into `runs`, one pair after the other (shard_run.cc).
  void CountPairs(std::uint64_t first, std::uint64_t end,
                  std::vector<SiteCounts>& counts,
                  std::vector<std::int64_t>& runs) const;

 private:
  PairCounter() = default;

  std::size_t sequences_ = 0;
  const SitePlanes* planes_ = nullptr;
  std::optional<ColumnSet> column_set_;
  // The walk: sequence s is [s * kept_, (s + 1) * kept_) of `kept_codes_`.
  std::vector<unsigned char> kept_codes_;
  std::size_t kept_ = 0;
};

// Turns a batch of the stream into its text; may run on several threads at
// once, for different batches.
using FormatBatch = std::function<void(const PairBatch& batch, std::string&)>;
// Takes the text of the next batches in pair order, with the number of
// pairs done so far; false stops the run.
using EmitText =
    std::function<bool(std::string_view text, std::uint64_t pairs_done)>;

// The most pairs of a block of RunPairs: its counts take 32 bytes a pair,
// its results a batch, its text what the pairs' lines take.
constexpr std::uint64_t kMostBlockPairs = std::uint64_t{1} << 18;

// The rows of a row block come a step at a time. A run on several threads
// that writes a line for most pairs takes eight: the long rows at the top of
// the triangle make blocks whose texts wait for their turn, and with more rows
// the threads wait for the text of the block being written (with 16 rows a tsv
// of 5,000 sequences takes half as long again). Other runs take more, up to the
// kernel's whole tiles of kTileRows, which read the columns a quarter as often.
inline constexpr std::size_t kLineRowStep = 8;

// Counts every pair on `threads` threads (at least 1), working out the
// figures `figures` asks for. Each takes the next block, counts and
// formats it; the calling thread emits the texts of the blocks in pair
// order, so the bytes do not depend on `threads`. The blocks are those of
// a BlockPlan with `most_pairs` and `row_step`, run as RunOrderedPieces
// runs them, a block's text handed on at each kPieceTextBytes. False when
// `emit` stopped the run.
bool RunPairs(const PairCounter& counter, std::uint64_t min_sites,
              const FigureChoice& figures, unsigned threads,
              const FormatBatch& format, const EmitText& emit,
              std::uint64_t most_pairs = kMostBlockPairs,
              std::size_t row_step = kLineRowStep);

// The rows where the row blocks begin, and n at the end: each block but
// the last a multiple of `row_step` rows (at least 1).
std::vector<std::size_t> BlockRows(std::size_t n, unsigned threads,
                                   std::size_t row_step = kLineRowStep);

// A block of RunPairs: its pairs, and the rows [row_begin, row_end) they
// make up, or no rows (row_begin == row_end) for a part of a row block.
struct RunBlock {
  PairRange pairs;
  std::size_t row_begin = 0;
  std::size_t row_end = 0;
};

// The blocks the pairs of `part` are counted in: the row blocks of
// BlockRows, each of more than `most_pairs` pairs (at least 1) cut into
// ranges of that many, the last fewer, and then cut to `part`, so that every
// block of a part but its first and its last is as in a whole run; a whole
// run of fewer than two sequences has one block, of no pairs. Each
// block is worked out when it is asked for: the plan holds a few words a
// row block, however many pairs there are.
class BlockPlan {
 public:
  BlockPlan(std::size_t n, unsigned threads, std::uint64_t most_pairs,
            std::size_t row_step = kLineRowStep);
  BlockPlan(std::size_t n, unsigned threads, std::uint64_t most_pairs,
            const PairRange& part, std::size_t row_step = kLineRowStep);

  std::size_t size() const { return last_ - first_; }
  RunBlock operator[](std::size_t b) const;

 private:
  // The block of the whole run with index `b`, and the index of the block
  // that holds pair `k`.
  RunBlock WholeBlock(std::size_t b) const;
  std::size_t BlockHolding(std::uint64_t k) const;

  std::size_t n_ = 0;
  std::uint64_t most_pairs_ = 1;
  PairRange part_;
  std::vector<std::size_t> rows_;
  // The index of the first block of each row block, and the count of
  // blocks at the end.
  std::vector<std::size_t> first_blocks_;
  std::size_t first_ = 0;
  std::size_t last_ = 0;
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_PAIRS_PAIR_ENGINE_H_
