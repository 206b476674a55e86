#include "store/processor.h"

namespace peltrix::store {
namespace {

ProcessorFeatures ReadFeatures() {
  ProcessorFeatures features;
#if defined(__x86_64__) && defined(__GNUC__)
  // Before the run-time library's own initialiser has read the features,
  // as in a static initialiser, they are read here.
  __builtin_cpu_init();
  features.popcnt = __builtin_cpu_supports("popcnt") != 0;
  features.bmi = __builtin_cpu_supports("bmi") != 0;
  features.avx2 = __builtin_cpu_supports("avx2") != 0;
  features.avx512_popcount = __builtin_cpu_supports("avx512f") != 0 &&
                             __builtin_cpu_supports("avx512vpopcntdq") != 0;
#endif
  return features;
}

}  // namespace

const ProcessorFeatures& ThisProcessor() {
  static const ProcessorFeatures features = ReadFeatures();
  return features;
}

}  // namespace peltrix::store
