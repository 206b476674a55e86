#include "distances/pairs/ordered_blocks.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "distances/input/thread_team.h"

namespace peltrix::dist {

bool RunOrderedBlocks(std::size_t blocks, unsigned threads,
                      const BlockWork& work, const BlockEmit& emit,
                      std::size_t waiting_budget) {
  return RunOrderedPieces(
      blocks, threads,
      [&work](unsigned worker, std::size_t b, std::string& text,
              const HandOn&) { work(worker, b, text); },
      [&emit](std::size_t b, const std::string& text, bool) {
        return emit(b, text);
      },
      {}, waiting_budget);
}

bool RunOrderedPieces(std::size_t blocks, unsigned threads,
                      const PieceWork& work, const PieceEmit& emit,
                      const WorkerDone& done, std::size_t waiting_budget) {
  threads = std::max(threads, 1u);
  const auto finish = [&done](unsigned worker) {
    if (done) done(worker);
  };
  if (threads == 1) {
    std::string text;
    for (std::size_t b = 0; b < blocks; ++b) {
      bool more = true;
      const HandOn hand_on = [&](std::string& piece) {
        if (more) more = emit(b, piece, false);
        piece.clear();
      };
      text.clear();
      work(0, b, text, hand_on);
      if (!more || !emit(b, text, true)) {
        finish(0);
        return false;
      }
    }
    finish(0);
    return true;
  }

  struct Slot {
    // Handed on and not yet emitted, from pieces[emitted] on.
    std::vector<std::string> pieces;
    std::size_t emitted = 0;
    bool done = false;  // the last piece is in `pieces`
  };
  std::vector<Slot> slots(blocks);
  std::mutex mutex;
  std::condition_variable block_done;
  std::condition_variable room;
  std::size_t next_take = 0;
  std::size_t next_emit = 0;
  bool stopped = false;
  // Blocks taken past the one the caller waits for: several a thread, so
  // that a thread that finishes early takes the next block instead of
  // waiting for the slowest of its neighbours.
  const std::size_t ahead = std::size_t{kBlocksAheadPerThread} * threads;
  // The room of the pieces handed on and not yet emitted: what they hold
  // in memory, which may be near twice their text.
  std::size_t waiting_bytes = 0;
  std::vector<std::string> spare;  // texts emitted, kept for the next pieces

  // Under the lock: `text` gets the roomiest spare text if it has less room.
  const auto take_spare = [&spare](std::string& text) {
    if (!spare.empty() && spare.back().capacity() > text.capacity()) {
      text.swap(spare.back());
      spare.pop_back();
    }
    text.clear();
  };

  const auto run_worker = [&](unsigned worker) {
    std::string own;
    for (;;) {
      std::size_t b = 0;
      {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] {
          return stopped || next_take >= blocks ||
                 (next_take < next_emit + ahead &&
                  (next_take == next_emit || waiting_bytes < waiting_budget));
        });
        if (stopped || next_take >= blocks) break;
        b = next_take++;
        take_spare(own);
      }
      const HandOn hand_on = [&](std::string& piece) {
        {
          std::unique_lock lock(mutex);
          room.wait(lock, [&] {
            return stopped || b == next_emit || waiting_bytes < waiting_budget;
          });
          if (stopped) {
            piece.clear();
            return;
          }
          waiting_bytes += piece.capacity();
          slots[b].pieces.push_back(std::move(piece));
          piece = std::string();
          take_spare(piece);
        }
        block_done.notify_all();
      };
      work(worker, b, own, hand_on);
      {
        std::lock_guard lock(mutex);
        waiting_bytes += own.capacity();
        slots[b].pieces.push_back(std::move(own));
        slots[b].done = true;
        own = std::string();
      }
      block_done.notify_all();
    }
    finish(worker);
  };

  // A worker that fails, or the caller leaving, stops them all.
  WorkerGroup workers([&] {
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    room.notify_all();
    block_done.notify_all();
  });
  for (unsigned t = 0; t < threads; ++t)
    workers.Start([&run_worker, t] { run_worker(t); });

  bool completed = true;
  std::string text;
  for (std::size_t b = 0; b < blocks && completed;) {
    bool last = false;
    {
      std::unique_lock lock(mutex);
      Slot& slot = slots[b];
      block_done.wait(
          lock, [&] { return slot.emitted < slot.pieces.size() || stopped; });
      if (slot.emitted == slot.pieces.size()) {
        completed = false;
        break;
      }
      text.swap(slot.pieces[slot.emitted++]);
      waiting_bytes -= text.capacity();
      last = slot.done && slot.emitted == slot.pieces.size();
      if (last) std::vector<std::string>().swap(slot.pieces);
    }
    const bool more = emit(b, text, last);
    {
      std::lock_guard lock(mutex);
      if (last) next_emit = ++b;
      if (spare.size() < threads) spare.push_back(std::move(text));
      std::string().swap(text);
      if (!more) {
        stopped = true;
        completed = false;
      }
    }
    room.notify_all();
  }
  workers.Join();
  return completed;
}

}  // namespace peltrix::dist
