/*
 * Checks sequences on the calling thread and passes copies of their codes through a short queue to
 * one appending thread, which adds them to the planes in the order they came. The caller's side
 * writes the names and the length, the appending thread the planes and the kept codes. One mutex
 * guards the queue, the spare buffers and the done flag. Finish comes after the last Add and
 * before the planes are read.
 */
#include "distances/input/sequence_collector.h"

#include <utility>

#include "common/fasta_rules.h"

namespace peltrix::dist {

SequenceCollector::SequenceCollector(Alignment& alignment, bool keep_codes)
    : alignment_(alignment), keep_codes_(keep_codes) {
  alignment_ = Alignment{};
}

tools::Failure SequenceCollector::Add(std::string name,
                                      std::span<const unsigned char> codes) {
  const std::size_t number = alignment_.names.size() + 1;
  if (codes.empty()) return tools::EmptySequenceReason(number, name);
  if (number == 1) {
    // Length and planes are set before the thread starts, so it finds them ready without a lock.
    alignment_.length = codes.size();
    alignment_.planes = SitePlanes(codes.size());
    appender_ = std::thread([this] { AppendQueued(); });
  } else if (codes.size() != alignment_.length) {
    return tools::UnequalLengthReason(number, name, codes.size(),
                                      alignment_.names.front(),
                                      alignment_.length);
  }
  alignment_.names.push_back(std::move(name));
  std::vector<unsigned char> copy;
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return queued_.size() < kQueued; });
    // A spare buffer already has the capacity for a sequence of this length, which saves an
    // allocation.
    if (!spare_.empty()) {
      copy = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  copy.assign(codes.begin(), codes.end());
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(copy));
  }
  waiting_.notify_one();
  return std::nullopt;
}

void SequenceCollector::Finish() {
  // Covers a collector that got no sequence, and the destructor's call after an explicit one.
  if (!appender_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  waiting_.notify_one();
  appender_.join();
}

void SequenceCollector::AppendQueued() {
  for (;;) {
    std::vector<unsigned char> codes;
    {
      std::unique_lock lock(mutex_);
      waiting_.wait(lock, [this] { return done_ || !queued_.empty(); });
      // Tests the queue and not done_, so that sequences still queued at the end are appended
      // first.
      if (queued_.empty()) return;
      codes = std::move(queued_.front());
      queued_.pop_front();
    }
    room_.notify_one();
    SitePlanes& planes = alignment_.planes;
    if (planes.size() == reserved_) {
      // Room goes 16, 32, 64: the 17th sequence finds 16 in place and reserves 32.
      reserved_ = reserved_ < 16 ? 16 : reserved_ * 2;
      planes.Reserve(reserved_);
    }
    (void)planes.Append(codes);
    if (keep_codes_)
      alignment_.codes.insert(alignment_.codes.end(), codes.begin(),
                              codes.end());
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(codes));
  }
}

}  // namespace peltrix::dist
