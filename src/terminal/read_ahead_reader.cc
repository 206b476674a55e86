#include "terminal/read_ahead_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "terminal/break_signals.h"
#include "text/terminal.h"

namespace peltrix::text {

int ReadAheadReader::Wait(int timeout_ms) {
  // poll would pass over a negative descriptor and wait for nothing.
  if (fd_ < 0) return Terminal::kEndOfInput;
  const int wake_fd = BreakWakeFd();
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  const nfds_t count = wake_fd >= 0 ? 2 : 1;
  const int ready = ::poll(fds, count, timeout_ms);
  if (ready < 0) {
    return errno == EINTR ? Terminal::kInterrupted : Terminal::kEndOfInput;
  }
  if (ready == 0) return 0;
  if (count == 2 && (fds[1].revents & POLLIN) != 0) {
    DrainBreakWake();
    return Terminal::kInterrupted;
  }
  if ((fds[0].revents & POLLNVAL) != 0) return Terminal::kEndOfInput;
  // Readable, hung up or failed: the read tells which.
  return 1;
}

int ReadAheadReader::Fill(std::size_t max_read) {
  if (max_read > sizeof buffer_) max_read = sizeof buffer_;
  const ssize_t n = ::read(fd_, buffer_, max_read);
  if (n > 0) {
    start_ = 0;
    end_ = static_cast<std::size_t>(n);
    return 1;
  }
  if (n == 0) return Terminal::kEndOfInput;
  if (errno == EINTR) return Terminal::kInterrupted;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
  return Terminal::kEndOfInput;
}

int ReadAheadReader::Next(std::size_t max_read) {
  for (;;) {
    while (start_ == end_) {
      int timeout_ms = -1;
      if (passing_over_) {
        // A wait that ends at the deadline tells a byte that came by then
        // from one that came later. Bytes found waiting once the deadline
        // has passed may have come after it: they are given as usual.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            pass_over_deadline_ - std::chrono::steady_clock::now());
        passing_over_ = left.count() > 0;
        if (passing_over_) {
          timeout_ms = static_cast<int>(
              std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX));
        }
      }
      const int waited = Wait(timeout_ms);
      if (waited < 0) return waited;
      if (waited == 0) continue;
      const int filled = Fill(max_read);
      if (filled < 0) return filled;
    }
    const unsigned char byte = buffer_[start_++];
    if (passing_over_) {
      if (byte == '\r' || byte == '\n') continue;
      passing_over_ = false;
    }
    return byte;
  }
}

int ReadAheadReader::PeekWithin(int timeout_ms, std::size_t max_read) {
  if (start_ == end_) {
    if (Wait(timeout_ms) != 1 || Fill(max_read) != 1) return -1;
  }
  return buffer_[start_];
}

}  // namespace peltrix::text
