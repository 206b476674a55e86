// The counting time of each part of a run of peltrix-dist on one thread,
// for the balance of the parts: prints, for each number of parts N, the
// largest part's time and pairs over the mean. The alignment is made in
// memory from a fixed seed (a common ancestor, each sequence changed at a
// fifth of its sites, a gap at one position in fifty); each part's counting is
// timed in CPU time of its thread, in a few rounds over all parts, the least
// kept, against the load of the machine.
//
// Usage: peltrix_shard_balance SEQUENCES LENGTH N...
// With PELTRIX_SHARD_EACH set in the environment, prints every part's time.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "distances/command/shard_run.h"
#include "distances/input/alignment_input.h"
#include "distances/pairs/pair_engine.h"
#include "distances/shards/shard_plan.h"

namespace {

constexpr int kTimings = 9;

// The CPU time of this thread: what other processes take of the machine
// does not count in it.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) * 1e-9;
}

peltrix::dist::Alignment MakeAlignment(std::size_t sequences,
                                       std::size_t length) {
  peltrix::dist::Alignment alignment;
  alignment.length = length;
  alignment.planes = peltrix::dist::SitePlanes(length);
  alignment.planes.Reserve(sequences);
  std::mt19937_64 random(1);
  std::vector<unsigned char> ancestor(length);
  for (unsigned char& code : ancestor) {
    code = static_cast<unsigned char>(1 + random() % 4);
  }
  std::vector<unsigned char> codes(length);
  for (std::size_t s = 0; s < sequences; ++s) {
    for (std::size_t p = 0; p < length; ++p) {
      const std::uint64_t draw = random() % 100;
      codes[p] = draw < 2    ? 5
                 : draw < 22 ? static_cast<unsigned char>(1 + random() % 4)
                             : ancestor[p];
    }
    alignment.planes.Append(codes);
    alignment.names.push_back("s" + std::to_string(s + 1));
  }
  return alignment;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    (void)std::fprintf(stderr,
                       "usage: peltrix_shard_balance SEQUENCES LENGTH N...\n");
    return 2;
  }
  const std::size_t sequences = std::strtoull(argv[1], nullptr, 10);
  const std::size_t length = std::strtoull(argv[2], nullptr, 10);
  const peltrix::dist::Alignment alignment = MakeAlignment(sequences, length);
  const peltrix::dist::PairCounter counter(
      alignment, peltrix::dist::ColumnChoice{0, length, false});
  const std::uint64_t pairs = peltrix::dist::PairCount(sequences);
  std::printf("%zu sequences of %zu positions, %llu pairs\n", sequences, length,
              static_cast<unsigned long long>(pairs));
  std::vector<peltrix::dist::SiteCounts> counts;
  std::vector<std::int64_t> runs;
  for (int a = 3; a < argc; ++a) {
    const std::uint64_t parts = std::strtoull(argv[a], nullptr, 10);
    std::vector<peltrix::dist::PairRange> ranges;
    std::uint64_t most_pairs = 0;
    for (std::uint64_t k = 1; k <= parts; ++k) {
      ranges.push_back(
          peltrix::dist::PartPairs(pairs, peltrix::dist::ShardSpec{k, parts}));
      most_pairs = std::max(most_pairs, ranges.back().size());
    }
    // Every part once a round, so that a busy spell of the machine falls on
    // different parts in different rounds.
    std::vector<double> seconds(parts, 1e300);
    for (int t = 0; t < kTimings; ++t) {
      for (std::uint64_t k = 0; k < parts; ++k) {
        const double start = ThreadSeconds();
        const peltrix::dist::BlockPlan blocks(
            sequences, 1, peltrix::dist::kMostBlockPairs, ranges[k]);
        for (std::size_t b = 0; b < blocks.size(); ++b) {
          const peltrix::dist::PairRange block = blocks[b].pairs;
          counter.CountPairs(block.begin, block.end, counts, runs);
        }
        seconds[k] = std::min(seconds[k], ThreadSeconds() - start);
      }
    }
    if (std::getenv("PELTRIX_SHARD_EACH") != nullptr) {
      for (std::uint64_t k = 0; k < parts; ++k) {
        std::printf("  part %llu: %llu pairs from row %llu, %.4f s\n",
                    static_cast<unsigned long long>(k) + 1,
                    static_cast<unsigned long long>(ranges[k].size()),
                    static_cast<unsigned long long>(
                        peltrix::dist::PairAt(sequences, ranges[k].begin).i),
                    seconds[k]);
      }
    }
    double sum = 0;
    for (const double s : seconds) sum += s;
    const double mean = sum / static_cast<double>(parts);
    const double largest = *std::max_element(seconds.begin(), seconds.end());
    const double smallest = *std::min_element(seconds.begin(), seconds.end());
    std::printf(
        "N = %llu: pairs largest/mean %.7f; time largest/mean %.4f "
        "(largest %.4f s, smallest %.4f s, mean %.4f s, all %.2f s)\n",
        static_cast<unsigned long long>(parts),
        static_cast<double>(most_pairs) * static_cast<double>(parts) /
            static_cast<double>(pairs),
        largest / mean, largest, smallest, mean, sum);
  }
  return 0;
}
