#ifndef PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_OUTPUT_H_
#define PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_OUTPUT_H_

#include <chrono>
#include <cstdint>

// The progress line of peltrix-dist beside its output (the output file is
// common/output_file.h).
namespace peltrix::dist {

// The progress line on standard error: "pairs done of all, rate, time
// left", redrawn in place at most a few times a second, and erased at the
// end. Silent when not enabled.
class Progress {
 public:
  Progress(bool enabled, std::uint64_t total_pairs);
  ~Progress();  // erases the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(std::uint64_t pairs_done);
  void Erase();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  std::uint64_t total_;
  Clock::time_point start_;
  Clock::time_point last_;
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_OUTPUT_H_
