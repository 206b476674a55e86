#ifndef PELTRIX_TOOLS_DISTANCES_PAIRS_ORDERED_BLOCKS_H_
#define PELTRIX_TOOLS_DISTANCES_PAIRS_ORDERED_BLOCKS_H_

#include <cstddef>
#include <functional>
#include <string>

namespace peltrix::dist {

// Texts of blocks done and waiting to be emitted, counted by the room their
// strings hold: past this much, no block but the next to emit is begun or
// hands on more of its text.
inline constexpr std::size_t kWaitingTextBytes = std::size_t{48} << 20;
// Blocks taken but not yet emitted, for each thread.
inline constexpr unsigned kBlocksAheadPerThread = 8;
// The size past which a block with much text hands on what it has made, so
// that each thread holds a piece of its block's text rather than all of it.
inline constexpr std::size_t kPieceTextBytes = std::size_t{512} << 10;

// Makes the text of `block` into `text`, which is empty; `worker` (below
// the number of threads) names the thread, so that a caller can keep
// scratch space for each.
using BlockWork =
    std::function<void(unsigned worker, std::size_t block, std::string& text)>;
// Hands on the text of `block`; false stops the run.
using BlockEmit =
    std::function<bool(std::size_t block, const std::string& text)>;

// Runs `work` for the blocks 0 .. blocks - 1 on `threads` threads (at least
// 1) and `emit` for each in block order on the calling thread, so what is
// emitted does not depend on `threads`. Blocks taken but not yet emitted are
// at most kBlocksAheadPerThread a thread, and none but the next to emit
// while the waiting texts hold `waiting_budget` bytes. Emitted texts are
// handed back to the workers, so a block's text grows into memory already
// mapped. False when `emit` stopped the run.
bool RunOrderedBlocks(std::size_t blocks, unsigned threads,
                      const BlockWork& work, const BlockEmit& emit,
                      std::size_t waiting_budget = kWaitingTextBytes);

// Hands on `text`, the part of the block's text made so far, to be emitted
// in its turn, and leaves it empty. While the waiting texts hold the
// budget, it waits unless its block is the next to emit.
using HandOn = std::function<void(std::string& text)>;
// A BlockWork that may hand on its text in pieces as it makes them.
using PieceWork = std::function<void(unsigned worker, std::size_t block,
                                     std::string& text, const HandOn& hand_on)>;
// Hands on a piece of the text of `block`; `last` for the rest of it once
// the block is done, which every block has, empty or not. False stops the
// run.
using PieceEmit =
    std::function<bool(std::size_t block, const std::string& text, bool last)>;

// Called on a worker's own thread once it takes no more blocks, so that it
// can free what it kept for them while the others go on.
using WorkerDone = std::function<void(unsigned worker)>;

// RunOrderedBlocks for work that hands on its text in pieces: the pieces
// of each block are emitted in the order they were handed on, then the
// rest of the block, and the blocks in order. `done`, when given, is called
// for each worker once it has taken its last block.
bool RunOrderedPieces(std::size_t blocks, unsigned threads,
                      const PieceWork& work, const PieceEmit& emit,
                      const WorkerDone& done = {},
                      std::size_t waiting_budget = kWaitingTextBytes);

// The threads to run RunOrderedBlocks on when `threads` may work in all:
// one fewer when the emitting thread is kept busy writing (`busy_writer`),
// so that the writer has a core of its own instead of taking turns with a
// worker (at 1,000 x 30,000 on 15 cores, the tsv to a file 1.10 x as fast).
// Two stay two: one would run the blocks and write them on one thread.
constexpr unsigned WorkersBesideWriter(unsigned threads, bool busy_writer) {
  return busy_writer && threads > 2 ? threads - 1 : threads;
}

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_PAIRS_ORDERED_BLOCKS_H_
