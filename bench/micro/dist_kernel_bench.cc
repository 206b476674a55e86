// Run: ninja -C build peltrix_dist_bench &&
// build/bench/micro/peltrix_dist_bench One thread counts every pair of an
// alignment; "positions" is pairs times columns per second, so per core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "distances/kernel/column_set.h"
#include "distances/kernel/pair_kernel.h"
#include "distances/kernel/pair_span.h"
#include "distances/kernel/site_planes.h"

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
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    if (!CountTriangleRows(planes, columns, 0, n, out, path)) {
      state.SkipWithError("the alignment and its columns do not fit");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["positions"] = benchmark::Counter(
      static_cast<double>(out.size()) * static_cast<double>(length) *
          static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// Every core at once on one alignment, each thread counting its share of
// blocks of 16 rows as the command's workers do; "positions" is per core.
void BM_CountOnEveryCore(benchmark::State& state) {
  constexpr std::size_t kN = 1000;
  constexpr std::size_t kLength = 30000;
  constexpr std::size_t kRows = 16;
  static const SitePlanes planes = Alignment(kN, kLength);
  const ColumnSet columns(kLength, 0, kLength);
  const auto threads = static_cast<std::size_t>(state.threads());
  const auto thread = static_cast<std::size_t>(state.thread_index());
  std::vector<SiteCounts> out(PairsInRows(kN, 0, kRows));
  std::size_t pairs = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    for (std::size_t row = thread * kRows; row < kN; row += threads * kRows) {
      const std::size_t end = std::min(kN, row + kRows);
      if (!CountTriangleRows(planes, columns, row, end, out)) {
        state.SkipWithError("the alignment and its columns do not fit");
        break;
      }
      pairs += PairsInRows(kN, row, end);
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  state.counters["positions"] = benchmark::Counter(
      static_cast<double>(pairs) * static_cast<double>(kLength),
      benchmark::Counter::kAvgThreadsRate);
}
BENCHMARK(BM_CountOnEveryCore)
    ->Threads(1)
    ->Threads(15)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same pairs asked for one row at a time, as a caller dividing the
// rows finely would: each row's sequence is reused, the others are not.
void BM_CountRowByRow(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto length = static_cast<std::size_t>(state.range(1));
  const SitePlanes planes = Alignment(n, length);
  const ColumnSet columns(length, 0, length);
  std::vector<SiteCounts> out(n);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (!CountRowPairs(planes, columns, i, i + 1, n, out)) {
        state.SkipWithError("the alignment and its columns do not fit");
        break;
      }
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  state.counters["positions"] = benchmark::Counter(
      static_cast<double>(PairsInRows(n, 0, n)) * static_cast<double>(length) *
          static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CountRowByRow)
    ->ArgNames({"n", "length"})
    ->Args({1000, 30000})
    ->Unit(benchmark::kMillisecond);

// A wide path's inner loop alone: one row against one group, both in the
// first-level cache.
template <std::size_t kLanes>
void BM_CountGroup(benchmark::State& state) {
  const KernelPath path =
      kLanes == kWideGroupLanes ? KernelPath::kAvx512 : KernelPath::kAvx2;
  if (!KernelPathSupported(path)) {
    state.SkipWithError("this processor lacks the instructions of the path");
    return;
  }
  constexpr std::size_t kBlocks = 32;
  const std::size_t length = kBlocks * kBlockPositions;
  const SitePlanes planes = Alignment(kLanes + 1, length);
  const ColumnSet columns(length, 0, length);
  std::vector<std::uint64_t> row(kBlocks * kBlockWords);
  std::vector<std::uint64_t> group(kBlocks * kBlockWords * kLanes);
  PrepareRowAvx2(planes.Sequence(0), columns.keep(), kBlocks, row.data());
  const std::uint64_t* sequences[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) {
    sequences[l] = planes.Sequence(l + 1);
  }
  for (std::size_t l = 0; l < kLanes; l += kGroupLanes) {
    PrepareGroupAvx2(sequences + l, columns.keep(), kBlocks, group.data() + l,
                     kLanes);
  }
  PairState states[kLanes];
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    if constexpr (kLanes == kWideGroupLanes) {
      CountGroupAvx512(row.data(), group.data(), kBlocks, states);
    } else {
      CountGroupAvx2(row.data(), group.data(), kBlocks, states);
    }
    benchmark::DoNotOptimize(states);
    benchmark::ClobberMemory();
  }
  state.counters["positions"] =
      benchmark::Counter(static_cast<double>(length * kLanes) *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CountGroup<kGroupLanes>);
BENCHMARK(BM_CountGroup<kWideGroupLanes>);

// Turning base codes into planes, once per sequence of a run.
void BM_AppendPlanes(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  std::mt19937_64 random(7);
  std::vector<unsigned char> codes(length);
  for (unsigned char& code : codes) {
    code = static_cast<unsigned char>(1 + random() % 6);
  }
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    SitePlanes planes(length);
    planes.Append(codes);
    benchmark::DoNotOptimize(planes.Sequence(0));
  }
  state.counters["positions"] = benchmark::Counter(
      static_cast<double>(length) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AppendPlanes)->Arg(30000);

void Sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"n", "length", "path"});
  for (const KernelPath path : {KernelPath::kPortable, KernelPath::kPopcnt,
                                KernelPath::kAvx2, KernelPath::kAvx512}) {
    // Small enough for the core's own caches: the counting alone.
    benchmark->Args({64, 8192, static_cast<std::int64_t>(path)});
    benchmark->Args({200, 10000, static_cast<std::int64_t>(path)});
    benchmark->Args({1000, 30000, static_cast<std::int64_t>(path)});
  }
}
BENCHMARK(BM_CountAllPairs)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace peltrix::dist
