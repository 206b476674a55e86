#ifndef PELTRIX_TOOLS_DISTANCES_FRONT_PAIR_RUN_H_
#define PELTRIX_TOOLS_DISTANCES_FRONT_PAIR_RUN_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/problem.h"
#include "distances/command/dist_options.h"
#include "distances/distances.h"

// A run of every pair for a front end in another language: the choices of
// the command, and the counting on threads of its own while the caller's
// thread waits in short steps, so that it can attend to its interpreter
// (an interrupt, its other threads) and stop the run.
namespace peltrix::dist {

// What a run is asked for, as the command's options say it.
struct RunChoices {
  // The gap characters, folded to upper case; none: the command's default.
  tools::Failure gap;
  bool complete_deletion = false;
  // Positions from..to, counted from 1, inclusive; none: the whole length.
  std::optional<std::uint64_t> range_from;
  std::optional<std::uint64_t> range_to;
  std::uint64_t min_sites = 0;
  // With every figure only for the pairs of status ok at or below this.
  std::optional<double> max_distance;
  unsigned threads = 0;  // 0: every core this process may use
};

// The command's options for `choices` (format tsv).
DistOptions OptionsFor(const RunChoices& choices);

// The rules the command reads its input by for `choices`.
InputRules ReadingRulesFor(const RunChoices& choices);

// The threads of the run: those asked for, or every core.
unsigned ThreadsFor(const RunChoices& choices);

// The counter of the pairs of `alignment` (which must outlive it) over the
// columns the command compares for `choices`.
PairCounter CounterFor(Alignment& alignment, const RunChoices& choices);

// The figures of a pair as the command's table gives them: not-a-number
// wherever the status leaves one undefined (the percentage for no_sites,
// A, B, K and the errors for every status but ok).
struct TableFigures {
  double percent_difference = 0;
  double A = 0;
  double B = 0;
  double K = 0;
  long double error_A = 0;
  long double error_B = 0;
  long double error_K = 0;
};
TableFigures FiguresOf(const PairResult& pair);

// RunPairs on a thread of its own. Stop ends the run after the blocks
// under way: emit is not called again, and format is called only for
// those blocks. The object waits for the run's end when it goes.
class BackgroundPairs {
 public:
  BackgroundPairs(const PairCounter& counter, std::uint64_t min_sites,
                  const FigureChoice& figures, unsigned threads,
                  FormatBatch format, EmitText emit);
  ~BackgroundPairs();
  BackgroundPairs(const BackgroundPairs&) = delete;
  BackgroundPairs& operator=(const BackgroundPairs&) = delete;

  void Stop() { stopping_.store(true, std::memory_order_relaxed); }
  bool stopping() const { return stopping_.load(std::memory_order_relaxed); }

  // Waits up to `timeout` for the end of the run; true once it has ended.
  bool WaitFor(std::chrono::milliseconds timeout);
  void Wait();

  // After the end: whether every pair was emitted.
  bool completed() const { return completed_; }

 private:
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  bool completed_ = false;
  std::thread thread_;
};

// How long a waiting caller waits between looks at its interpreter.
inline constexpr std::chrono::milliseconds kWaitStep{100};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_FRONT_PAIR_RUN_H_
