// The cells of peltrix-dist's PHYLIP matrices: the exact fixed-point text
// of a distance, as the matrix rows append them.
// Run: ninja -C build peltrix_dist_text_bench &&
//      build/bench/micro/peltrix_dist_text_bench
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "distances/formats/number_text.h"

namespace peltrix::dist {
namespace {

void BM_PhylipCells(benchmark::State& state) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> distance(0.0, 2.0);
  std::vector<double> values(4096);
  for (double& value : values) value = distance(random);
  const int decimals = static_cast<int>(state.range(0));
  std::string row;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    row.clear();
    for (const double value : values) {
      row += ' ';
      AppendExactField(row, value, decimals + 4, decimals);
    }
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_PhylipCells)->Arg(6)->Arg(17);

}  // namespace
}  // namespace peltrix::dist
