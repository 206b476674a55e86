// The ordered run of blocks: every block emitted once, in block order,
// whatever the threads, the sizes of the texts and the end of the run.
#include "distances/pairs/ordered_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peltrix::dist {
namespace {

// The text of block `b`: its number, then filler up to `size` bytes.
std::string BlockText(std::size_t b, std::size_t size) {
  std::string text = std::to_string(b) + ':';
  text.resize(std::max(size, text.size()), static_cast<char>('a' + b % 26));
  return text;
}

struct BlocksCase {
  const char* what;
  std::size_t blocks;
  // The size of the text of block b.
  std::size_t (*size)(std::size_t b);
  // The block whose emission stops the run; blocks for none.
  std::size_t stop_at;
};

TEST(OrderedBlocks, EmitsEveryBlockInOrderWithinTheWindow) {
  const BlocksCase cases[] = {
      {"no block", 0, [](std::size_t) -> std::size_t { return 1; }, 0},
      {"one block", 1, [](std::size_t) -> std::size_t { return 10; }, 1},
      {"many small blocks, some empty", 700,
       [](std::size_t b) -> std::size_t { return b % 5 == 0 ? 0 : b % 97; },
       700},
      {"blocks of very unequal sizes", 200,
       [](std::size_t b) -> std::size_t { return b % 17 == 0 ? 200000 : 3; },
       200},
      {"texts past the waiting budget", 12,
       [](std::size_t) { return kWaitingTextBytes / 3; }, 12},
      {"stopped by the emitter", 500,
       [](std::size_t b) -> std::size_t { return b % 31; }, 37},
  };
  for (const BlocksCase& c : cases) {
    for (const unsigned threads : {1u, 2u, 7u}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) +
                   " threads");
      std::mutex mutex;
      std::size_t emitted = 0;  // blocks handed to `emit` so far
      std::size_t beyond_window = 0;
      std::size_t bad_worker = 0;
      std::vector<std::size_t> order;
      bool same_texts = true;
      const bool completed = RunOrderedBlocks(
          c.blocks, threads,
          [&](unsigned worker, std::size_t b, std::string& text) {
            {
              std::lock_guard lock(mutex);
              if (worker >= threads) ++bad_worker;
              // A block is begun only within the window past the block
              // the emitter waits for.
              if (b >= emitted + std::size_t{kBlocksAheadPerThread} * threads)
                ++beyond_window;
            }
            text += BlockText(b, c.size(b));
          },
          [&](std::size_t b, const std::string& text) {
            std::lock_guard lock(mutex);
            order.push_back(b);
            same_texts = same_texts && text == BlockText(b, c.size(b));
            ++emitted;
            return b != c.stop_at;
          });
      const std::size_t expected =
          c.stop_at < c.blocks ? c.stop_at + 1 : c.blocks;
      EXPECT_EQ(completed, c.stop_at >= c.blocks);
      ASSERT_EQ(order.size(), expected);
      for (std::size_t b = 0; b < expected; ++b) ASSERT_EQ(order[b], b);
      EXPECT_TRUE(same_texts);
      EXPECT_EQ(beyond_window, 0u);
      EXPECT_EQ(bad_worker, 0u);
    }
  }
}

// Blocks that hand on their text in pieces: each block's pieces come out
// whole and in order, its last piece once and at its end, and the texts
// handed on but not yet emitted stay within the budget but for the block
// being emitted.
TEST(OrderedBlocks, PiecesComeOutInOrderAndEndEachBlock) {
  const BlocksCase cases[] = {
      {"no block", 0, [](std::size_t) -> std::size_t { return 1; }, 0},
      {"small blocks, some in pieces", 300,
       [](std::size_t b) -> std::size_t { return b % 7 * 1500; }, 300},
      {"pieces past the waiting budget", 40,
       [](std::size_t b) -> std::size_t {
         return b % 3 == 0 ? kWaitingTextBytes / 2 : 100;
       },
       40},
      {"stopped by the emitter in the first piece of a block", 60,
       [](std::size_t b) -> std::size_t { return 5000 + b; }, 21},
  };
  // The most a block holds.
  constexpr std::size_t kMostBlockText = kWaitingTextBytes / 2 + 64;
  for (const BlocksCase& c : cases) {
    for (const unsigned threads : {1u, 2u, 7u}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) +
                   " threads");
      std::mutex mutex;
      std::size_t emitting = 0;  // the block whose pieces come out now
      std::size_t handed = 0;    // bytes handed on, not yet emitted
      std::size_t most_handed = 0;
      std::vector<std::size_t> order;  // the blocks ended, in order
      std::string block_text;          // of `emitting` so far
      bool in_order = true;
      bool same_texts = true;
      const bool completed = RunOrderedPieces(
          c.blocks, threads,
          [&](unsigned, std::size_t b, std::string& text,
              const HandOn& hand_on) {
            const std::string whole = BlockText(b, c.size(b));
            // Eight pieces or more, of at least 1,000 bytes.
            const std::size_t piece =
                std::max<std::size_t>(1000, c.size(b) / 8);
            for (std::size_t at = 0; at < whole.size(); at += piece) {
              text += whole.substr(at, piece);
              if (at + piece >= whole.size()) break;
              {
                std::lock_guard lock(mutex);
                handed += text.size();
                if (b != emitting) most_handed = std::max(most_handed, handed);
              }
              hand_on(text);
              if (!text.empty()) {
                std::lock_guard lock(mutex);
                same_texts = false;  // hand_on leaves the text empty
              }
            }
          },
          [&](std::size_t b, const std::string& text, bool last) {
            std::lock_guard lock(mutex);
            in_order = in_order && b == emitting;
            block_text += text;
            if (!last) handed -= std::min(handed, text.size());
            if (last) {
              same_texts = same_texts && block_text == BlockText(b, c.size(b));
              block_text.clear();
              order.push_back(b);
              ++emitting;
            }
            return b != c.stop_at;
          });
      // The block that stopped the run in its first piece does not end.
      const std::size_t expected = std::min(c.stop_at, c.blocks);
      EXPECT_EQ(completed, c.stop_at >= c.blocks);
      ASSERT_EQ(order.size(), expected);
      for (std::size_t b = 0; b < expected; ++b) ASSERT_EQ(order[b], b);
      EXPECT_TRUE(in_order);
      EXPECT_TRUE(same_texts);
      // Past the budget, a thread hands on one more piece, and the block
      // being emitted goes on whatever the budget.
      EXPECT_LE(most_handed, kWaitingTextBytes +
                                 (threads + 1) * kMostBlockText / 8 +
                                 kMostBlockText);
    }
  }
}

// A worker is told it is done once, on its own thread, after its last
// block, whether the run completes or the emitter stops it.
TEST(OrderedBlocks, EachWorkerIsDoneOnceAfterItsLastBlock) {
  struct DoneCase {
    const char* what;
    std::size_t blocks;
    std::size_t stop_at;
  };
  const DoneCase cases[] = {
      {"no block", 0, 0},
      {"fewer blocks than threads", 3, 3},
      {"many blocks", 400, 400},
      {"stopped by the emitter", 400, 50},
  };
  for (const DoneCase& c : cases) {
    for (const unsigned threads : {1u, 2u, 7u}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) +
                   " threads");
      std::mutex mutex;
      std::vector<unsigned> done_count(threads);
      std::vector<std::thread::id> thread_of(threads);
      std::size_t work_after_done = 0;
      std::size_t done_elsewhere = 0;
      (void)RunOrderedPieces(
          c.blocks, threads,
          [&](unsigned worker, std::size_t b, std::string& text,
              const HandOn&) {
            std::lock_guard lock(mutex);
            if (done_count[worker] > 0) ++work_after_done;
            thread_of[worker] = std::this_thread::get_id();
            text = BlockText(b, 10);
          },
          [&](std::size_t b, const std::string&, bool) {
            return b != c.stop_at;
          },
          [&](unsigned worker) {
            std::lock_guard lock(mutex);
            ++done_count[worker];
            // A worker that took no block has no thread to compare.
            if (thread_of[worker] != std::thread::id() &&
                thread_of[worker] != std::this_thread::get_id())
              ++done_elsewhere;
          });
      for (unsigned worker = 0; worker < threads; ++worker)
        EXPECT_EQ(done_count[worker], 1u) << "worker " << worker;
      EXPECT_EQ(work_after_done, 0u);
      EXPECT_EQ(done_elsewhere, 0u);
    }
  }
}

}  // namespace
}  // namespace peltrix::dist
