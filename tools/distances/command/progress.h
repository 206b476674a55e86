#ifndef PELTRIX_TOOLS_DISTANCES_COMMAND_PROGRESS_H_
#define PELTRIX_TOOLS_DISTANCES_COMMAND_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

// The progress line of peltrix-dist on standard error.
namespace peltrix::dist {

// The text of the line after `elapsed_seconds` with `done` of `total`
// pairs counted: "peltrix-dist: 45%, 1,234,567 of 2,743,000 pairs,
// 812,345 pairs/s, 0:00:02 left". The percentage is rounded down, so 100%
// means done; the rate and the time left are left out until a pair has
// been counted in a time that can be measured.
std::string ProgressLine(std::uint64_t done, std::uint64_t total,
                         double elapsed_seconds);

// Writes ProgressLine on standard error, redrawn in place at most a few
// times a second and cut to the terminal's width, and erases it at the end.
// Silent when not enabled.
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

#endif  // PELTRIX_TOOLS_DISTANCES_COMMAND_PROGRESS_H_
