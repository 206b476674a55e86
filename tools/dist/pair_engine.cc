/*
 * Counts sequence pairs (i, j) with i < j and turns the results into text, emitted in row order
 * whatever the number of threads. A PairCounter holds the chosen columns in one of two forms, a
 * column set over the alignment's planes or a compact copy of the codes, and CountRows picks its
 * method by which one is there. BlockRows cuts the rows into blocks; RunPairs has workers count
 * and format them while the calling thread emits. The counter is shared read-only, and each thread
 * brings its own scratch.
 */
#include "pair_engine.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>

#include "analysis/site_count.h"
#include "store/base_codes.h"

namespace peltrix::dist {
namespace {

// Rows of a block are a multiple of the kernel's tile of rows, so that
// every tile is whole but the last.
constexpr std::size_t kRowStep = 16;
constexpr std::uint64_t kFewestPairs = 2048;
constexpr std::uint64_t kMostPairs = 16384;

struct BlockScratch {
  PairCounter::Scratch counting;
  std::string text;
};

// The text is emptied once a block, not once a batch: a block can come as several batches, so
// `format` has to append.
void DoBlock(const PairCounter& counter, std::size_t row_begin,
             std::size_t row_end, std::uint64_t min_sites,
             const FormatBatch& format, BlockScratch& scratch) {
  scratch.text.clear();
  counter.CountRows(
      row_begin, row_end, min_sites, scratch.counting,
      [&](const PairBatch& batch) { format(batch, scratch.text); });
}

}  // namespace

// Keeps a pointer to alignment.planes, so the alignment must outlive a counter built this way. One
// from WithGapRuns has its own copy of the codes.
PairCounter::PairCounter(const Alignment& alignment, const ColumnChoice& choice)
    : sequences_(alignment.size()), planes_(&alignment.planes) {
  column_set_.emplace(alignment.length, choice.begin, choice.end);
  if (choice.complete_deletion) column_set_->DropGapColumns(alignment.planes);
}

// Leaves column_set_ empty, which sends CountRows to the column by column walk. The kept columns
// are packed side by side: with columns 0, 2 and 3 kept, the code of column 2 lands at index 1 of
// its row. Under complete deletion a gap in one sequence drops the column for all.
PairCounter PairCounter::WithGapRuns(const Alignment& alignment,
                                     const ColumnChoice& choice) {
  PairCounter counter;
  counter.sequences_ = alignment.size();
  const std::size_t n = alignment.size();
  const std::size_t length = alignment.length;
  const std::size_t end = std::min(choice.end, length);
  std::vector<std::size_t> kept;
  for (std::size_t p = choice.begin; p < end; ++p) {
    bool keep = true;
    if (choice.complete_deletion) {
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

void PairCounter::CountRows(
    std::size_t row_begin, std::size_t row_end, std::uint64_t min_sites,
    Scratch& scratch, const std::function<void(const PairBatch&)>& take) const {
  const std::size_t n = sequences_;
  row_end = std::min(row_end, n);
  if (row_begin >= row_end) return;
  std::vector<PairResult>& pairs = scratch.pairs;
  std::vector<std::int64_t>& runs = scratch.runs;
  if (column_set_) {
    std::vector<SiteCounts>& counts = scratch.counts;
    counts.resize(PairsInRows(n, row_begin, row_end));
    CountTriangleRows(*planes_, *column_set_, row_begin, row_end, counts);
    pairs.clear();
    std::size_t k = 0;
    for (std::size_t i = row_begin; i < row_end; ++i) {
      // `counts` is read in the order of these loops, row by row with j rising, so k steps once
      // for each pair.
      for (std::size_t j = i + 1; j < n; ++j) {
        pairs.push_back(MakePairResult(static_cast<std::uint32_t>(i),
                                       static_cast<std::uint32_t>(j),
                                       counts[k++], min_sites));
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
      const analysis::PairCounts<std::int64_t> walked =
          analysis::CountPair(a, b, 1, last, pair_runs);
      const SiteCounts counts{
          .sites = static_cast<std::uint64_t>(walked.Sites),
          .transitions = static_cast<std::uint64_t>(walked.Transitions),
          .transversions = static_cast<std::uint64_t>(walked.Transversions),
          .gap_runs = static_cast<std::uint64_t>(walked.GapRuns)};
      PairResult result =
          MakePairResult(static_cast<std::uint32_t>(i),
                         static_cast<std::uint32_t>(j), counts, min_sites);
      // Where the pair's runs start in this row's batch: if the first pair adds 3 runs and the
      // second 2, the third begins at 5. `runs` is cleared for each row, so the offsets restart at
      // 0.
      result.runs_begin = runs.size();
      runs.insert(runs.end(), pair_runs.begin(), pair_runs.end());
      pairs.push_back(result);
    }
    if (!pairs.empty()) take(PairBatch{pairs, runs});
  }
}

std::vector<std::size_t> BlockRows(std::size_t n, unsigned threads) {
  std::vector<std::size_t> rows{0};
  // One block without pairs, so RunPairs still calls `emit` once, with empty text.
  if (n < 2) {
    rows.push_back(n);
    return rows;
  }
  const std::uint64_t total = PairsBeforeRow(n, n - 1);
  // Aims at 16 blocks a thread, within the bounds. For n = 1000 and 4 threads the target is 499500
  // / 64 = 7804 pairs; the first 16 rows hold 15864, so the first block ends at row 16. Later rows
  // have fewer pairs, so later blocks may need more rows.
  const std::uint64_t target = std::clamp<std::uint64_t>(
      total / (std::uint64_t{threads} * 16), kFewestPairs, kMostPairs);
  std::size_t row = 0;
  while (row < n - 1) {
    std::size_t end = row;
    while (end < n - 1 &&
           PairsBeforeRow(n, end) - PairsBeforeRow(n, row) < target) {
      end += kRowStep;
    }
    end = std::min(end, n - 1);
    if (end == row) end = row + 1;
    rows.push_back(end);
    row = end;
  }
  // The last row starts no pair, so the loop stops at n - 1 and the last block takes that row in.
  rows.back() = n;
  return rows;
}

bool RunPairs(const PairCounter& counter, std::uint64_t min_sites,
              unsigned threads, const FormatBatch& format,
              const EmitText& emit) {
  threads = std::max(threads, 1u);
  const std::size_t n = counter.sequences();
  const std::vector<std::size_t> rows = BlockRows(n, threads);
  const std::size_t blocks = rows.size() - 1;
  const auto pairs_after = [&](std::size_t block) {
    return PairsBeforeRow(n, std::min(rows[block + 1], n));
  };

  if (threads == 1) {
    BlockScratch scratch;
    for (std::size_t b = 0; b < blocks; ++b) {
      DoBlock(counter, rows[b], rows[b + 1], min_sites, format, scratch);
      if (!emit(scratch.text, pairs_after(b))) return false;
    }
    return true;
  }

  struct Slot {
    std::string text;
    bool ready = false;
  };
  std::vector<Slot> slots(blocks);
  std::mutex mutex;
  std::condition_variable block_done;
  std::condition_variable room;
  std::size_t next_take = 0;
  std::size_t next_emit = 0;
  bool stopped = false;
  // Blocks taken but not yet emitted: one a thread and one more, so that a
  // thread is free for the block the writer waits for.
  const std::size_t ahead = threads + 1;
  std::size_t waiting_bytes = 0;  // of blocks done and not yet emitted

  const auto work = [&] {
    BlockScratch scratch;
    for (;;) {
      std::size_t b = 0;
      {
        std::unique_lock lock(mutex);
        // With 4 threads `ahead` is 5: until block 0 is emitted, blocks 0 to 4 can be taken and
        // block 5 waits. The byte limit holds back new blocks only, so those under way can still
        // exceed it. It never applies when next_take equals next_emit, so the block the writer
        // needs next can always start.
        room.wait(lock, [&] {
          return stopped || next_take >= blocks ||
                 (next_take < next_emit + ahead &&
                  (next_take == next_emit ||
                   waiting_bytes < kWaitingTextBytes));
        });
        if (stopped || next_take >= blocks) return;
        b = next_take++;
      }
      DoBlock(counter, rows[b], rows[b + 1], min_sites, format, scratch);
      {
        std::lock_guard lock(mutex);
        slots[b].text.swap(scratch.text);
        slots[b].ready = true;
        waiting_bytes += slots[b].text.size();
      }
      block_done.notify_all();
    }
  };

  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);

  bool completed = true;
  std::string text;
  for (std::size_t b = 0; b < blocks; ++b) {
    {
      std::unique_lock lock(mutex);
      block_done.wait(lock, [&] { return slots[b].ready; });
      text.swap(slots[b].text);
      waiting_bytes -= text.size();
      // After the swap the slot holds the buffer of the block emitted before; this frees it, or
      // the slots would keep old buffers until the end.
      std::string().swap(slots[b].text);
    }
    const bool more = emit(text, pairs_after(b));
    {
      std::lock_guard lock(mutex);
      // Moves on only after `emit` returns, so a slow writer holds the workers back.
      next_emit = b + 1;
      if (!more) stopped = true;
    }
    room.notify_all();
    if (!more) {
      completed = false;
      break;
    }
  }
  // The workers use this function's locals, so they must end before it returns. After a stop, the
  // notify above wakes those waiting for room, and the others finish their block first.
  for (std::thread& worker : workers) worker.join();
  return completed;
}

}  // namespace peltrix::dist
