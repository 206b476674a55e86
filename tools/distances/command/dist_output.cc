/*
 * Shows how far a run is on one line of standard error. Update redraws it in place from the pairs
 * done and the time since construction; Erase clears it if one was drawn, and the destructor calls
 * Erase.
 */
#include "distances/command/dist_output.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace peltrix::dist {

Progress::Progress(bool enabled, std::uint64_t total_pairs)
    : enabled_(enabled),
      total_(total_pairs),
      start_(Clock::now()),
      last_(start_) {}

Progress::~Progress() { Erase(); }

void Progress::Update(std::uint64_t pairs_done) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // The last update, with every pair done, is drawn even within 200 ms of the one before.
  if (pairs_done < total_ && now - last_ < std::chrono::milliseconds(200))
    return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate =
      seconds > 0 ? static_cast<double>(pairs_done) / seconds : 0;
  const double left =
      rate > 0 ? static_cast<double>(total_ - pairs_done) / rate : 0;
  const auto whole = static_cast<unsigned long long>(std::llround(left));
  char line[160];
  const int size = std::snprintf(
      line, sizeof line,
      "\rpeltrix-dist: %llu of %llu pairs, %.0f pairs/s, %llu:%02llu:%02llu "
      "left\x1b[K",
      static_cast<unsigned long long>(pairs_done),
      static_cast<unsigned long long>(total_), rate, whole / 3600,
      whole / 60 % 60, whole % 60);
  // snprintf gives the length it wanted, which can exceed the buffer, so the write stops at the
  // 159 characters kept.
  if (size > 0) {
    (void)!::write(
        STDERR_FILENO, line,
        std::min<std::size_t>(static_cast<std::size_t>(size), sizeof line - 1));
    shown_ = true;
  }
}

void Progress::Erase() {
  if (!shown_) return;
  shown_ = false;
  constexpr char kErase[] = "\r\x1b[K";
  (void)!::write(STDERR_FILENO, kErase, sizeof kErase - 1);
}

}  // namespace peltrix::dist
