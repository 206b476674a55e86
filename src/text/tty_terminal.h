#ifndef PELTRIX_TEXT_TTY_TERMINAL_H_
#define PELTRIX_TEXT_TTY_TERMINAL_H_

#include <termios.h>

#include <memory>
#include <string_view>

#include "text/read_ahead_reader.h"
#include "text/terminal.h"

namespace peltrix::text {

// The terminal of the running program: the controlling terminal (/dev/tty)
// whatever standard input and output are redirected to, or, when the
// process has none, standard input as the keyboard and standard output as
// the screen. Arms the break key (SIGINT) for as long as it lives. A closed
// standard input, output or error is first opened on /dev/null.
std::unique_ptr<Terminal> OpenTerminal();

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
  ReadAheadReader input_;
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
  ReadAheadReader input_;
};

// Writes all of `bytes` to the screen's descriptor `fd`, going on after
// partial writes and signals; stops early, giving 0, when the break key is
// pending. Gives 0 or errno.
int WriteScreenBytes(int fd, std::string_view bytes);

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_TTY_TERMINAL_H_
