#ifndef PELTRIX_TEXT_TTY_TERMINAL_H_
#define PELTRIX_TEXT_TTY_TERMINAL_H_

#include <termios.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "text/terminal.h"

namespace peltrix::text {

// The terminal of the running program: the controlling terminal (/dev/tty)
// whatever standard input and output are redirected to, or, when the
// process has none, standard input as the keyboard and standard output as
// the screen. Arms the break key (SIGINT) for as long as it lives. A closed
// standard input, output or error is first opened on /dev/null.
std::unique_ptr<Terminal> OpenTerminal();

// Bytes read ahead from a file descriptor, with waits that the break key
// cuts short. The break key's signal handler wakes every wait.
class ByteSource {
 public:
  explicit ByteSource(int fd) : fd_(fd) {}

  // Next byte, reading at most `max_read` bytes ahead when none is
  // buffered; kEndOfInput at the end of the input or on a read error,
  // kInterrupted when a signal cut the wait short.
  int Next(std::size_t max_read);
  // The next byte if one is buffered or arrives within `timeout_ms`, left
  // unread; -1 otherwise (also when the wait is cut short or the input
  // ended).
  int PeekWithin(int timeout_ms, std::size_t max_read);
  // Drops the byte that PeekWithin gave.
  void Skip() { ++start_; }

 private:
  // Waits for input: 1 when there is some, 0 at the timeout, kInterrupted
  // or kEndOfInput. A negative timeout waits without limit.
  int Wait(int timeout_ms);
  // Reads at most `max_read` bytes into the empty buffer: 1, kInterrupted,
  // kEndOfInput, or 0 when nothing was there after all.
  int Fill(std::size_t max_read);

  int fd_;
  unsigned char buffer_[4096] = {};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// A terminal device in line mode (canonical, with echo, control characters
// not echoed, signals on) except while a key is read (no echo, one byte at a
// time). The settings found at creation are put back when it is destroyed,
// when the program stops (SetStopCleanup), at exit and on SIGTERM, SIGHUP
// and SIGQUIT. Only one lives at a time.
class TtyTerminal : public Terminal {
 public:
  // Takes over `fd`, an open terminal device; nullptr (and `fd` closed)
  // when its settings cannot be read or changed.
  static std::unique_ptr<TtyTerminal> Create(int fd);
  ~TtyTerminal() override;
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

  int ReadLineByte() override;
  // A key that sends several bytes (an escape sequence, a multi-byte
  // character) gives its first byte; the rest is read and dropped.
  int ReadKeyByte() override;
  int Write(std::string_view bytes) override;
  // Writes ESC [ K.
  void ClearToLineEnd() override;

 private:
  TtyTerminal(int fd, const termios& original);
  bool SetMode(const termios& mode);
  void DropKeyRest(unsigned char first);

  int fd_;
  termios original_;
  termios line_mode_;
  termios key_mode_;
  ByteSource input_;
};

// No terminal: keyboard bytes from `in_fd`, where line bytes and key bytes
// come from the same stream (a key is the next byte), and the screen on
// `out_fd`. The descriptors stay open.
class StdioTerminal : public Terminal {
 public:
  StdioTerminal(int in_fd, int out_fd);
  ~StdioTerminal() override;
  StdioTerminal(const StdioTerminal&) = delete;
  StdioTerminal& operator=(const StdioTerminal&) = delete;

  int ReadLineByte() override;
  int ReadKeyByte() override;
  int Write(std::string_view bytes) override;
  // There is no screen row to erase: writes nothing.
  void ClearToLineEnd() override {}

 private:
  int out_fd_;
  ByteSource input_;
};

// Writes all of `bytes` to `fd`, going on after partial writes and signals;
// stops early, giving 0, when the break key is pending. Gives 0 or errno.
int WriteAll(int fd, std::string_view bytes);

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_TTY_TERMINAL_H_
