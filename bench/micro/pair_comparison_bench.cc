// Run: ninja -C build peltrix_bench && build/bench/micro/peltrix_bench
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "analysis/pair_comparison.h"
#include "analysis/site_count.h"
#include "store/base_codes.h"
#include "store/program.h"
#include "store/sequence_table.h"
#include "support/temp_dir.h"
#include "text/console.h"
#include "text/io_error.h"
#include "text/terminal.h"

namespace peltrix {
namespace {

constexpr int kSequences = store::MaxSequences;
constexpr int kLength = 17999;  // the longest sequence the loader accepts
constexpr int kPairs = kSequences * (kSequences - 1) / 2;
constexpr std::size_t kRunCapacity = kLength / 2 + 1;

// A screen that takes every byte and keeps none, so the progress lines cost
// only their formatting.
class NullTerminal : public text::Terminal {
 public:
  int ReadLineByte() override { return kEndOfInput; }
  int ReadKeyByte() override { return kEndOfInput; }
  int Write(std::string_view) override { return 0; }
  void ClearToLineEnd() override {}
};

// A uniform draw from 0 to n - 1 taken from the raw engine output, whose
// sequence the standard fixes, so the data are the same on every library.
unsigned Draw(std::mt19937_64& random, unsigned n) {
  return static_cast<unsigned>(random() % n);
}

// Twenty-one aligned sequences descended from one ancestor: about 12% of
// the sites substituted (two thirds of them transitions), about 5% gaps in
// runs of 1 to 16 positions placed independently in each sequence, and one
// site in a thousand an Other code. Built once with a fixed seed.
const std::vector<std::unique_ptr<store::SequenceRecord>>& Alignment() {
  static const auto* const alignment = [] {
    std::mt19937_64 random(20240611);
    constexpr unsigned char kBases[] = {store::T, store::C, store::A, store::G};
    std::vector<unsigned char> ancestor(kLength);
    for (unsigned char& base : ancestor) base = kBases[Draw(random, 4)];

    auto* records = new std::vector<std::unique_ptr<store::SequenceRecord>>;
    for (int s = 0; s < kSequences; ++s) {
      auto record = std::make_unique<store::SequenceRecord>();
      record->Length = kLength;
      record->Name = "Sequence_" + std::to_string(s + 1);
      for (int p = 0; p < kLength; ++p) {
        unsigned char base = ancestor[p];
        if (Draw(random, 100) < 12) {
          if (Draw(random, 3) < 2) {
            // T<->C and A<->G: flip within the pair of codes 1,2 or 3,4.
            base = base == store::T   ? store::C
                   : base == store::C ? store::T
                   : base == store::A ? store::G
                                      : store::A;
          } else {
            base = base <= store::C ? kBases[2 + Draw(random, 2)]
                                    : kBases[Draw(random, 2)];
          }
        }
        if (Draw(random, 1000) == 0) base = store::Other;
        record->Bases[p] = base;
      }
      int gaps = 0;
      while (gaps < kLength / 20) {
        const int start = static_cast<int>(Draw(random, kLength));
        const int run = 1 + static_cast<int>(Draw(random, 16));
        for (int p = start; p < start + run && p < kLength; ++p) {
          if (record->Bases[p] != store::Gap) ++gaps;
          record->Bases[p] = store::Gap;
        }
      }
      records->push_back(std::move(record));
    }
    return records;
  }();
  return *alignment;
}

std::span<const unsigned char> BasesOf(int index) {
  const store::SequenceRecord& record = *Alignment()[index];
  return {record.Bases.data(), static_cast<std::size_t>(record.Length)};
}

void ReportPositions(benchmark::State& state, std::int64_t per_iteration) {
  const std::int64_t positions = state.iterations() * per_iteration;
  state.SetItemsProcessed(positions);
  state.counters["positions"] = benchmark::Counter(
      static_cast<double>(positions), benchmark::Counter::kIsRate);
}

using Runs = analysis::GapRunList<std::int16_t>;
using CountFunction = analysis::PairCounts<std::int16_t> (*)(
    std::span<const unsigned char>, std::span<const unsigned char>, int, int,
    Runs&);

// Every pair i < j over the whole length, as one pass compares them.
void AllPairs(benchmark::State& state, CountFunction count_pair) {
  Runs runs;
  runs.reserve(kRunCapacity);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    for (int i = 0; i < kSequences - 1; ++i) {
      for (int j = i + 1; j < kSequences; ++j) {
        const analysis::PairCounts<std::int16_t> counts =
            count_pair(BasesOf(i), BasesOf(j), 1, kLength, runs);
        benchmark::DoNotOptimize(counts);
        benchmark::DoNotOptimize(runs.data());
      }
    }
    benchmark::ClobberMemory();
  }
  ReportPositions(state, std::int64_t{kPairs} * kLength);
}

void BM_CountPairAllPairs(benchmark::State& state) {
  AllPairs(state, analysis::CountPair<std::int16_t>);
}
BENCHMARK(BM_CountPairAllPairs)->Unit(benchmark::kMillisecond);

// The one-position-at-a-time walk, for comparison with the chunked one.
void BM_CountPairBySiteAllPairs(benchmark::State& state) {
  AllPairs(state, analysis::CountPairBySite<std::int16_t>);
}
BENCHMARK(BM_CountPairBySiteAllPairs)->Unit(benchmark::kMillisecond);

void BM_CountPairOnePair(benchmark::State& state) {
  analysis::PairCounts<std::int16_t> counts;
  Runs runs;
  runs.reserve(kRunCapacity);
  const std::span<const unsigned char> a = BasesOf(0);
  const std::span<const unsigned char> b = BasesOf(1);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    counts = analysis::CountPair(a, b, 1, kLength, runs);
    benchmark::DoNotOptimize(counts);
    benchmark::DoNotOptimize(runs.data());
    benchmark::ClobberMemory();
  }
  ReportPositions(state, kLength);
  state.counters["gap_runs"] = counts.GapRuns;
  state.counters["sites"] = counts.Sites;
}
BENCHMARK(BM_CountPairOnePair)->Unit(benchmark::kMicrosecond);

// The whole pass: progress lines, the report of every pair written to a
// disk file, the estimates and the matrix.
void BM_ComparePairs(benchmark::State& state) {
  NullTerminal terminal;
  text::Console console(terminal);
  store::Program program(console);
  for (int s = 0; s < kSequences; ++s) {
    program.table.slots[s] =
        std::make_unique<store::SequenceRecord>(*Alignment()[s]);
  }
  program.table.Count = kSequences;
  program.range.WholeLength = true;

  const testing::TempDir directory;
  const std::string report = directory.File("REPORT.TXT");
  program.ReportFile.BindFile(report);
  text::SetIoError(0);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    program.ReportFile.Create();
    analysis::ComparePairs(program);
    program.ReportFile.Close();
    benchmark::DoNotOptimize(program.matrix(kSequences - 1, kSequences));
    if (text::PendingIoError() != 0) {
      state.SkipWithError("the report could not be written");
      break;
    }
  }
  ReportPositions(state, std::int64_t{kPairs} * kLength);
  std::error_code error;
  const auto bytes = std::filesystem::file_size(report, error);
  if (!error) state.counters["report_bytes"] = static_cast<double>(bytes);
  program.table.Release();
}
BENCHMARK(BM_ComparePairs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace peltrix
