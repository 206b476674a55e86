#ifndef PELTRIX_STORE_PROCESSOR_H_
#define PELTRIX_STORE_PROCESSOR_H_

// What the processor the program runs on can do, for the code that picks a
// wide path at run time. Each caller tests exactly the features its path
// uses.
namespace peltrix::store {

struct ProcessorFeatures {
  bool popcnt = false;  // POPCNT
  bool bmi = false;     // BMI1 (TZCNT, BLSR)
  bool avx2 = false;    // AVX2, 256-bit integer vectors
  // AVX-512 Foundation with VPOPCNTDQ: 512-bit integer vectors, ternary
  // logic and a population count a 64-bit lane, the system saving their
  // registers.
  bool avx512_popcount = false;
};

// The features of this processor, read once; all false on a processor
// other than x86-64. Safe to call from a static initialiser.
const ProcessorFeatures& ThisProcessor();

}  // namespace peltrix::store

#endif  // PELTRIX_STORE_PROCESSOR_H_
