/*
 * Builds the progress text and keeps it current on standard error. ProgressLine depends only on
 * the counts and the elapsed time; Update limits how often it is drawn, cuts it to the terminal
 * and writes it over the line before. `shown_` records that a line is on the screen, so that
 * Erase, also called by the destructor, writes nothing otherwise.
 */
#include "distances/command/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>

namespace peltrix::dist {
namespace {

// `value` in digits grouped by threes with commas: "1,234,567".
std::string Grouped(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    // A comma goes before a digit when a multiple of three digits is left: for 1234567, at k = 1
    // with 6 left and at k = 4 with 3 left.
    if (k > 0 && (digits.size() - k) % 3 == 0) text += ',';
    text += digits[k];
  }
  return text;
}

// `seconds` as H:MM:SS.
std::string HoursMinutesSeconds(std::uint64_t seconds) {
  const std::uint64_t minutes = seconds / 60 % 60;
  const std::uint64_t rest = seconds % 60;
  // 3725 seconds give 3725 / 3600 = 1 hour, 62 % 60 = 2 minutes and 5 seconds: "1:02:05".
  return std::to_string(seconds / 3600) + (minutes < 10 ? ":0" : ":") +
         std::to_string(minutes) + (rest < 10 ? ":0" : ":") +
         std::to_string(rest);
}

}  // namespace

std::string ProgressLine(std::uint64_t done, std::uint64_t total,
                         double elapsed_seconds) {
  // Keeps `total - done` below from wrapping around, as both are unsigned.
  if (done > total) done = total;
  // Comparing first also covers a total of 0, which would otherwise be 0 divided by 0.
  const int percent =
      done == total
          ? 100
          : static_cast<int>(std::floor(100.0 * static_cast<double>(done) /
                                        static_cast<double>(total)));
  std::string line = "peltrix-dist: " + std::to_string(percent) + "%, " +
                     Grouped(done) + " of " + Grouped(total) + " pairs";
  if (done == 0 || !(elapsed_seconds > 0)) return line;
  const double rate = static_cast<double>(done) / elapsed_seconds;
  const double left = static_cast<double>(total - done) / rate;
  line += ", " + Grouped(static_cast<std::uint64_t>(std::llround(rate))) +
          " pairs/s, " +
          HoursMinutesSeconds(static_cast<std::uint64_t>(std::llround(left))) +
          " left";
  return line;
}

Progress::Progress(bool enabled, std::uint64_t total_pairs)
    : enabled_(enabled),
      total_(total_pairs),
      start_(Clock::now()),
      last_(start_) {}

Progress::~Progress() { Erase(); }

void Progress::Update(std::uint64_t pairs_done) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (pairs_done < total_ && now - last_ < std::chrono::milliseconds(200))
    return;
  last_ = now;
  std::string line = ProgressLine(
      pairs_done, total_, std::chrono::duration<double>(now - start_).count());
  // A line as wide as the terminal would wrap, and the carriage return
  // would then redraw only its last row.
  winsize size{};
  // When standard error is no terminal the ioctl fails and the line is left whole.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
      line.size() >= size.ws_col) {
    line.resize(size.ws_col - 1u);
  }
  const std::string shown = "\r" + line + "\x1b[K";
  (void)!::write(STDERR_FILENO, shown.data(), shown.size());
  shown_ = true;
}

void Progress::Erase() {
  if (!shown_) return;
  shown_ = false;
  constexpr char kErase[] = "\r\x1b[K";
  (void)!::write(STDERR_FILENO, kErase, sizeof kErase - 1);
}

}  // namespace peltrix::dist
