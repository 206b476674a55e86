#ifndef PELTRIX_TERMINAL_READ_AHEAD_READER_H_
#define PELTRIX_TERMINAL_READ_AHEAD_READER_H_

#include <chrono>
#include <cstddef>

namespace peltrix::text {

// Bytes read ahead from a file descriptor, with waits that the break key
// cuts short: a wait also ends when the break key's wake pipe
// (break_signals.h) is readable. The descriptor stays the caller's; a
// negative or closed one reads as the end of the input.
class ReadAheadReader {
 public:
  explicit ReadAheadReader(int fd) : fd_(fd) {}

  // Next byte, reading at most `max_read` bytes ahead when none is
  // buffered; Terminal::kEndOfInput at the end of the input or on a read
  // error, Terminal::kInterrupted when a signal cut the wait short.
  int Next(std::size_t max_read);
  // The next byte if one is buffered or arrives within `timeout_ms`, left
  // unread; -1 otherwise (also when the wait is cut short or the input
  // ended).
  int PeekWithin(int timeout_ms, std::size_t max_read);
  // Drops the byte that PeekWithin gave.
  void Skip() { ++start_; }
  // Drops every byte read ahead and not yet taken.
  void DropBuffered() { start_ = end_ = 0; }
  // From now until `deadline`, Next passes over the line ends (CR, LF)
  // that come before any other byte, if they are buffered or arrive by
  // then. It ends at the first other byte, or once the deadline has passed
  // with no byte come; what arrives later is given as usual.
  void PassOverLineEndsUntil(std::chrono::steady_clock::time_point deadline) {
    passing_over_ = true;
    pass_over_deadline_ = deadline;
  }

 private:
  // Waits for input: 1 when there is some, 0 at the timeout, kInterrupted
  // or kEndOfInput. A negative timeout waits without limit.
  int Wait(int timeout_ms);
  // Reads at most `max_read` bytes into the empty buffer: 1, kInterrupted,
  // kEndOfInput, or 0 when nothing was there after all.
  int Fill(std::size_t max_read);

  int fd_;
  bool passing_over_ = false;
  std::chrono::steady_clock::time_point pass_over_deadline_;
  unsigned char buffer_[4096] = {};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace peltrix::text

#endif  // PELTRIX_TERMINAL_READ_AHEAD_READER_H_
