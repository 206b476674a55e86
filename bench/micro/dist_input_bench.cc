// The time peltrix-dist takes to read an alignment: a FASTA file (plain or
// gzip-compressed) read into bit planes, and into base codes with --codes,
// on each number of threads given. Prints the least and the median wall
// time of a few rounds for each.
//
// Usage: peltrix_dist_input_bench FILE [--codes] THREADS...
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "distances/input/alignment_input.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    (void)std::fprintf(
        stderr, "usage: peltrix_dist_input_bench FILE [--codes] THREADS...\n");
    return 2;
  }
#if defined(M_MMAP_THRESHOLD)
  // As peltrix-dist sets it: each large buffer mapped on its own.
  (void)mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  peltrix::dist::InputRules rules;
  std::vector<unsigned> threads;
  for (int a = 2; a < argc; ++a) {
    if (std::string_view(argv[a]) == "--codes") {
      rules.keep_codes = true;
    } else {
      threads.push_back(static_cast<unsigned>(std::atoi(argv[a])));
    }
  }
  constexpr int kRounds = 15;
  for (const unsigned count : threads) {
    rules.threads = std::max(1u, count);
    std::vector<double> seconds;
    for (int round = 0; round < kRounds; ++round) {
      peltrix::dist::Alignment alignment;
      const auto start = std::chrono::steady_clock::now();
      const auto failure =
          peltrix::dist::ReadAlignment(argv[1], rules, alignment);
      const std::chrono::duration<double> took =
          std::chrono::steady_clock::now() - start;
      if (failure) {
        (void)std::fprintf(stderr, "%s\n", failure->c_str());
        return 1;
      }
      seconds.push_back(took.count());
      if (round == 0) {
        std::printf("%zu sequences x %zu positions\n", alignment.size(),
                    alignment.length);
      }
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("threads %u: least %.2f ms, median %.2f ms\n", rules.threads,
                seconds.front() * 1e3, seconds[seconds.size() / 2] * 1e3);
  }
  return 0;
}
