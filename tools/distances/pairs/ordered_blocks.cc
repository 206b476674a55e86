#include "distances/pairs/ordered_blocks.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "distances/input/thread_team.h"

namespace peltrix::dist {

bool RunOrderedBlocks(std::size_t blocks, unsigned threads,
                      const BlockWork& work, const BlockEmit& emit) {
  threads = std::max(threads, 1u);
  if (threads == 1) {
    std::string text;
    for (std::size_t b = 0; b < blocks; ++b) {
      text.clear();
      work(0, b, text);
      if (!emit(b, text)) return false;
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
  // Blocks taken past the one the caller waits for: several a thread, so
  // that a thread that finishes early takes the next block instead of
  // waiting for the slowest of its neighbours.
  const std::size_t ahead = std::size_t{kBlocksAheadPerThread} * threads;
  std::size_t waiting_bytes = 0;   // of blocks done and not yet emitted
  std::vector<std::string> spare;  // texts emitted, kept for the next blocks

  const auto run_worker = [&](unsigned worker) {
    std::string own;
    for (;;) {
      std::size_t b = 0;
      {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] {
          return stopped || next_take >= blocks ||
                 (next_take < next_emit + ahead &&
                  (next_take == next_emit ||
                   waiting_bytes < kWaitingTextBytes));
        });
        if (stopped || next_take >= blocks) return;
        b = next_take++;
        if (!spare.empty() && spare.back().capacity() > own.capacity()) {
          own.swap(spare.back());
          spare.pop_back();
        }
      }
      own.clear();
      work(worker, b, own);
      {
        std::lock_guard lock(mutex);
        slots[b].text.swap(own);
        slots[b].ready = true;
        waiting_bytes += slots[b].text.size();
      }
      block_done.notify_all();
    }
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
  for (std::size_t b = 0; b < blocks; ++b) {
    {
      std::unique_lock lock(mutex);
      block_done.wait(lock, [&] { return slots[b].ready || stopped; });
      if (!slots[b].ready) {
        completed = false;
        break;
      }
      text.swap(slots[b].text);
      waiting_bytes -= text.size();
    }
    const bool more = emit(b, text);
    {
      std::lock_guard lock(mutex);
      next_emit = b + 1;
      if (spare.size() < threads) spare.push_back(std::move(text));
      std::string().swap(text);
      if (!more) stopped = true;
    }
    room.notify_all();
    if (!more) {
      completed = false;
      break;
    }
  }
  workers.Join();
  return completed;
}

}  // namespace peltrix::dist
