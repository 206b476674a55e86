// The real field's text: values that are exactly doubles (the distances,
// the matrices) take std::to_chars, true extended values (the standard
// errors, the percentage) the C library's conversion.
// Run: ninja -C build peltrix_bench && build/bench/micro/peltrix_bench
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "text/fields.h"

namespace peltrix {
namespace {

// Distances of the size the report shows, as doubles and as extended
// values that are not doubles.
std::vector<long double> Values(bool extended) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> distance(0.0, 2.0);
  std::vector<long double> values(1024);
  for (long double& value : values) {
    value = distance(random);
    if (extended) value += value * 0x1p-60L;
  }
  return values;
}

using Conversion = text::FieldText (*)(long double, int);

void BM_RealText(benchmark::State& state, Conversion convert, bool extended) {
  const std::vector<long double> values = Values(extended);
  const text::NearestRoundingHold nearest;
  std::size_t k = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    benchmark::DoNotOptimize(convert(values[k++ % values.size()], 4));
  }
}
BENCHMARK_CAPTURE(BM_RealText, doubles, &text::RealText, false);
BENCHMARK_CAPTURE(BM_RealText, doubles_by_library, &text::RealTextByLibrary,
                  false);
BENCHMARK_CAPTURE(BM_RealText, extended, &text::RealText, true);

}  // namespace
}  // namespace peltrix
