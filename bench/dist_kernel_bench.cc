// Run: ninja -C build peltrix_dist_bench && build/bench/peltrix_dist_bench
// One thread counts every pair of an alignment; "positions" is pairs times
// columns per second, so per core.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "column_set.h"
#include "pair_kernel.h"
#include "site_planes.h"

namespace peltrix::dist {
namespace {

// Descendants of one random sequence: about 10% of the sites changed (two
// thirds of them transitions), one in a thousand an other code, and gap
// runs of 1 to 12 positions until about 3% of each sequence is gaps.
SitePlanes Alignment(std::size_t n, std::size_t length) {
  std::mt19937_64 random(20261223);
  const auto draw = [&random](std::size_t below) {
    return static_cast<std::size_t>(random() % below);
  };
  std::vector<unsigned char> ancestor(length);
  for (unsigned char& code : ancestor) {
    code = static_cast<unsigned char>(1 + draw(4));
  }
  SitePlanes planes(length);
  planes.Reserve(n);
  std::vector<unsigned char> codes;
  for (std::size_t s = 0; s < n; ++s) {
    codes = ancestor;
    for (unsigned char& code : codes) {
      if (draw(10) == 0) {
        // T<->C and A<->G flip the lowest bit of code - 1.
        code = draw(3) < 2 ? static_cast<unsigned char>(((code - 1) ^ 1) + 1)
                           : static_cast<unsigned char>(
                                 code <= 2 ? 3 + draw(2) : 1 + draw(2));
      }
      if (draw(1000) == 0) code = 6;
    }
    for (std::size_t gaps = 0; gaps < length * 3 / 100;) {
      const std::size_t from = draw(length);
      const std::size_t run = 1 + draw(12);
      for (std::size_t p = from; p < from + run && p < length; ++p, ++gaps) {
        codes[p] = 5;
      }
    }
    planes.Append(codes);
  }
  return planes;
}

void BM_CountAllPairs(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto length = static_cast<std::size_t>(state.range(1));
  const auto path = static_cast<KernelPath>(state.range(2));
  if (!KernelPathSupported(path)) {
    state.SkipWithError("this processor lacks the instructions of the path");
    return;
  }
  const SitePlanes planes = Alignment(n, length);
  const ColumnSet columns(length, 0, length);
  std::vector<SiteCounts> out(PairsInRows(n, 0, n));
  for (auto _ : state) {
    CountTriangleRows(planes, columns, 0, n, out, path);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["positions"] = benchmark::Counter(
      static_cast<double>(out.size()) * static_cast<double>(length) *
          static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"n", "length", "path"});
  for (const KernelPath path :
       {KernelPath::kPortable, KernelPath::kPopcnt, KernelPath::kAvx2}) {
    benchmark->Args({200, 10000, static_cast<std::int64_t>(path)});
    benchmark->Args({1000, 30000, static_cast<std::int64_t>(path)});
  }
}
BENCHMARK(BM_CountAllPairs)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace peltrix::dist
