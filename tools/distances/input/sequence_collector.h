#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_SEQUENCE_COLLECTOR_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_SEQUENCE_COLLECTOR_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/problem.h"
#include "distances/input/alignment_input.h"

namespace peltrix::dist {

// Collects the sequences into an alignment, which it empties first, as they
// are read one after another. Each is checked here; its bit planes are made
// on a thread of their own, so that reading the next sequences goes on
// meanwhile.
class SequenceCollector {
 public:
  SequenceCollector(Alignment& alignment, bool keep_codes);
  ~SequenceCollector() { Finish(); }
  SequenceCollector(const SequenceCollector&) = delete;
  SequenceCollector& operator=(const SequenceCollector&) = delete;

  // Adds one sequence of base codes; the reason it does not fit otherwise.
  tools::Failure Add(std::string name, std::span<const unsigned char> codes);

  // Waits until every sequence added is in the planes.
  void Finish();

 private:
  static constexpr std::size_t kQueued = 4;

  void AppendQueued();

  Alignment& alignment_;
  bool keep_codes_;
  std::size_t reserved_ = 0;  // touched by the appending thread only
  std::thread appender_;
  std::mutex mutex_;
  std::condition_variable waiting_;  // for the appending thread
  std::condition_variable room_;     // for the reading one
  std::deque<std::vector<unsigned char>> queued_;
  std::vector<std::vector<unsigned char>> spare_;
  bool done_ = false;
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_SEQUENCE_COLLECTOR_H_
