// The cells of peltrix-dist's PHYLIP matrices: the exact fixed-point text
// of a distance, as the matrix rows append them; and the shortest text of
// the table's figures against std::to_chars.
// Run: ninja -C build peltrix_dist_text_bench &&
//      build/bench/micro/peltrix_dist_text_bench
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "distances/formats/number_text.h"

namespace peltrix::dist {
namespace {

// A row's cells written at the end of a buffer, as the matrix rows write
// them, or appended to a string one at a time.
void BM_PhylipCells(benchmark::State& state, bool appended) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> distance(0.0, 2.0);
  std::vector<double> values(4096);
  for (double& value : values) value = distance(random);
  const int decimals = static_cast<int>(state.range(0));
  const int width = decimals + 4;
  std::vector<char> buffer(
      values.size() * (1 + static_cast<std::size_t>(width) + kExactFieldText));
  std::string row;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    if (appended) {
      row.clear();
      for (const double value : values) {
        row += ' ';
        AppendExactField(row, value, width, decimals);
      }
      benchmark::DoNotOptimize(row.data());
    } else {
      char* at = buffer.data();
      for (const double value : values) {
        *at++ = ' ';
        at = PutExactField(at, value, width, decimals);
      }
      benchmark::DoNotOptimize(at);
    }
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(values.size()));
}
BENCHMARK_CAPTURE(BM_PhylipCells, put, false)->Arg(6)->Arg(17);
BENCHMARK_CAPTURE(BM_PhylipCells, appended, true)->Arg(6)->Arg(17);

// The shortest text of 4096 figures of the table one after another: from
// 0 to 100 (the percentages) or spread over 10^-6 to 10 (the distances and
// their errors), by PutShortest or std::to_chars.
void BM_Shortest(benchmark::State& state, bool library, bool spread) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> percent(0.0, 100.0);
  std::uniform_real_distribution<double> power(-6.0, 1.0);
  std::vector<double> values(4096);
  for (double& value : values)
    value = spread ? std::pow(10.0, power(random)) : percent(random);
  std::vector<char> buffer(values.size() * (1 + kShortestRoom));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    char* at = buffer.data();
    for (const double value : values) {
      at = library ? std::to_chars(at, at + kShortestRoom, value).ptr
                   : PutShortest(at, value);
      *at++ = '\t';
    }
    benchmark::DoNotOptimize(at);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(values.size()));
}
BENCHMARK_CAPTURE(BM_Shortest, put_percent, false, false);
BENCHMARK_CAPTURE(BM_Shortest, to_chars_percent, true, false);
BENCHMARK_CAPTURE(BM_Shortest, put_spread, false, true);
BENCHMARK_CAPTURE(BM_Shortest, to_chars_spread, true, true);

}  // namespace
}  // namespace peltrix::dist
