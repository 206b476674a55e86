#ifndef PELTRIX_TOOLS_DISTANCES_PAIRS_COUNTED_PAIRS_H_
#define PELTRIX_TOOLS_DISTANCES_PAIRS_COUNTED_PAIRS_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace peltrix::dist {

// How far the counting of a run has come, for a thread that writes what
// the pairs counted so far make while the counting goes on: the pairs
// [0, known) in pair order are counted, and what was stored for them is
// seen by a thread that waited for them.
class CountedPairs {
 public:
  explicit CountedPairs(std::uint64_t total) : total_(total) {}

  std::uint64_t total() const { return total_; }

  // The pairs before `known` are counted.
  void Advance(std::uint64_t known);
  // No more pairs will be counted: waits end, and those for pairs not yet
  // counted fail.
  void Stop();
  bool Stopped() const;

  // Waits until the pairs before `count` are counted (true), or until the
  // counting stops short of them (false).
  bool WaitFor(std::uint64_t count) const;

 private:
  const std::uint64_t total_;
  mutable std::mutex mutex_;
  mutable std::condition_variable advanced_;
  std::uint64_t known_ = 0;
  bool stopped_ = false;
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_PAIRS_COUNTED_PAIRS_H_
