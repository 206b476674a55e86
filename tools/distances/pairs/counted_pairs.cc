/*
 * A mutex guards the count and the stop flag, and a condition variable wakes waiting threads to
 * test both again.
 */
#include "distances/pairs/counted_pairs.h"

#include <algorithm>

namespace peltrix::dist {

void CountedPairs::Advance(std::uint64_t known) {
  {
    std::lock_guard lock(mutex_);
    // A smaller value arriving late leaves the count unchanged.
    known_ = std::max(known_, known);
  }
  advanced_.notify_all();
}

void CountedPairs::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  advanced_.notify_all();
}

bool CountedPairs::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool CountedPairs::WaitFor(std::uint64_t count) const {
  std::unique_lock lock(mutex_);
  advanced_.wait(lock, [&] { return known_ >= count || stopped_; });
  // Pairs already counted succeed even after a stop.
  return known_ >= count;
}

}  // namespace peltrix::dist
