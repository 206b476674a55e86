#ifndef PELTRIX_TESTS_SUPPORT_MEMORY_DOUBLES_H_
#define PELTRIX_TESTS_SUPPORT_MEMORY_DOUBLES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "savefile/memory_probe.h"

// Memory figures for the loader's memory checks, set by the test.
namespace peltrix::testing {

// A figure that never limits the loader.
class PlentyOfMemory : public savefile::MemoryProbe {
 public:
  std::uint64_t LargestFreeBlock() override { return std::uint64_t{1} << 40; }
};

// The same figure on every call.
class FixedMemory : public savefile::MemoryProbe {
 public:
  explicit FixedMemory(std::uint64_t figure) : figure_(figure) {}
  std::uint64_t LargestFreeBlock() override { return figure_; }

 private:
  std::uint64_t figure_;
};

// Serves `figures` in order, repeating the last one; `calls` counts the
// questions asked.
class MemoryFigures : public savefile::MemoryProbe {
 public:
  std::vector<std::uint64_t> figures = {std::uint64_t{1} << 32};
  int calls = 0;
  std::uint64_t LargestFreeBlock() override {
    const std::size_t at = std::min<std::size_t>(calls++, figures.size() - 1);
    return figures[at];
  }
};

}  // namespace peltrix::testing

#endif  // PELTRIX_TESTS_SUPPORT_MEMORY_DOUBLES_H_
