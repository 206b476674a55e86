/*
 * Maps a front end's choices onto the command's own options, derives the input rules, thread count
 * and pair counter from them, and runs the count on a background thread. The counter is only
 * borrowed by that thread, so it has to outlive the BackgroundPairs object. Worker and waiters
 * share the end flags under one mutex, while the stop flag is atomic and is polled between
 * callbacks.
 */
#include "distances/front/pair_run.h"

#include <cstdlib>
#include <limits>
#include <utility>

#include "distances/command/dist_command.h"

namespace peltrix::dist {

DistOptions OptionsFor(const RunChoices& choices) {
  DistOptions options;
  if (choices.gap) options.gap_characters = *choices.gap;
  options.rna = choices.rna;
  options.complete_deletion = choices.complete_deletion;
  options.range_from = choices.range_from;
  options.range_to = choices.range_to;
  options.min_sites = choices.min_sites;
  options.max_distance = choices.max_distance;
  options.threads = choices.threads;
  options.quiet = true;
  return options;
}

InputRules ReadingRulesFor(const RunChoices& choices) {
  return RulesFor(OptionsFor(choices));
}

unsigned ThreadsFor(const RunChoices& choices) {
  return ThreadsFor(OptionsFor(choices));
}

PairCounter CounterFor(Alignment& alignment, const RunChoices& choices) {
  DistRun run;
  // The table refuses no alignment.
  if (PrepareRun(alignment, OptionsFor(choices), run) || !run.counter)
    std::abort();
  return std::move(*run.counter);
}

TableFigures FiguresOf(const PairResult& pair) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr long double kLongNan =
      std::numeric_limits<long double>::quiet_NaN();
  TableFigures figures;
  // The percentage needs only compared sites, so it stays defined for a pair whose A, B and K are
  // not.
  figures.percent_difference =
      pair.status == PairStatus::kNoSites
          ? kNan
          : static_cast<double>(pair.percent_difference);
  if (pair.status == PairStatus::kOk) {
    const analysis::DistanceEstimate& e = pair.estimate;
    figures.A = e.A;
    figures.B = e.B;
    figures.K = e.K;
    figures.error_A = e.ErrorA;
    figures.error_B = e.ErrorB;
    figures.error_K = e.ErrorK;
  } else {
    figures.A = figures.B = figures.K = kNan;
    figures.error_A = figures.error_B = figures.error_K = kLongNan;
  }
  return figures;
}

BackgroundPairs::BackgroundPairs(const PairCounter& counter,
                                 std::uint64_t min_sites,
                                 const FigureChoice& figures, unsigned threads,
                                 FormatBatch format, EmitText emit) {
  // The thread starts in the body, once the flags, mutex and condition exist. The counter is
  // captured by reference, the other arguments by value.
  thread_ = std::thread([this, &counter, min_sites, figures, threads,
                         format = std::move(format), emit = std::move(emit)] {
    const bool completed = RunPairs(
        counter, min_sites, figures, threads,
        [this, &format](const PairBatch& batch, std::string& text) {
          if (!stopping()) format(batch, text);
        },
        [this, &emit](std::string_view text, std::uint64_t done) {
          // The second look at the flag makes a stop that arrives during emit end the run too.
          return !stopping() && emit(text, done) && !stopping();
        });
    std::lock_guard lock(mutex_);
    // Set before done_ and under the same lock, so a caller that has seen the end reads the final
    // value.
    completed_ = completed;
    done_ = true;
    ended_.notify_all();
  });
}

BackgroundPairs::~BackgroundPairs() {
  Stop();
  Wait();
  // Still needed after Wait: destroying a joinable std::thread terminates the process.
  thread_.join();
}

bool BackgroundPairs::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and a run that ended before the wait began.
  return ended_.wait_for(lock, timeout, [this] { return done_; });
}

void BackgroundPairs::Wait() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return done_; });
}

}  // namespace peltrix::dist
