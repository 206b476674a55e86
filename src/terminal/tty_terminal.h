#ifndef PELTRIX_TERMINAL_TTY_TERMINAL_H_
#define PELTRIX_TERMINAL_TTY_TERMINAL_H_

#include <termios.h>

#include <csignal>
#include <memory>
#include <string>
#include <string_view>

#include "terminal/line_editor.h"
#include "terminal/read_ahead_reader.h"
#include "text/terminal.h"

namespace peltrix::text {

// The terminal of the running program: the terminal on standard input,
// whatever standard output is redirected to, or, when standard input is no
// terminal (a file, a pipe), standard input as the keyboard and standard
// output as the screen. Arms the break key (SIGINT) for as long as it lives.
// A closed standard input, output or error is first opened on /dev/null.
std::unique_ptr<Terminal> OpenTerminal();

// A terminal device in line mode (canonical, with echo, control characters
// not echoed, signals on) except while a key is read (no echo, one byte at a
// time; what was typed before the key read began is dropped). The settings
// found at creation are put back when it is destroyed, when the program
// stops (SetStopCleanup), at exit, on SIGTERM, SIGHUP and SIGQUIT, and
// while the process is stopped by the stop key (SIGTSTP); when it goes on,
// the read under way sets its mode again and writes its prompt (the last
// screen line and what follows it) once more. Only one lives at a time.
class TtyTerminal : public Terminal {
 public:
  // Takes over `fd`, an open terminal device; nullptr (and `fd` closed)
  // when its settings cannot be read or changed. With `edit_lines`, line
  // answers are read with a line editor (line_editor.h) where one can
  // start. The screen's last unended line is held back until the next line
  // end or read (the editor writes it as its prompt; a key read writes it
  // once the key mode is set).
  static std::unique_ptr<TtyTerminal> Create(int fd, bool edit_lines = false);
  ~TtyTerminal() override;
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

  int ReadLineByte() override;
  // A key that sends several bytes (an escape sequence, a multi-byte
  // character) gives its first byte; the rest is read and dropped. Line
  // ends (CR, LF) typed within half a second after a key was read belong
  // to it: the next read, key or line, passes over them.
  int ReadKeyByte() override;
  // Sets the key mode, dropping what was typed so far; the key read that
  // follows keeps what is typed from then on.
  void PrepareKeyRead() override;
  int Write(std::string_view bytes) override;
  // Writes ESC [ K.
  void ClearToLineEnd() override;
  void SetFileNameCompletion(bool on) override { complete_file_names_ = on; }

 private:
  TtyTerminal(int fd, int read_fd, const termios& original);
  bool SetMode(const termios& mode, int when = TCSANOW);
  void SetKeyMode();
  // After an interrupted wait: when the process was continued after a stop
  // (and no break is pending), sets the read's mode again, writes the
  // prompt once more and gives true.
  bool ResumeAfterStop(bool key_read);
  void DropKeyRest(unsigned char first);
  // Keeps the last whole screen line and the bytes behind it.
  void NoteScreenBytes(std::string_view bytes);
  // Writes the unended line held back.
  void WriteHeldBack();
  static bool ResumeEditing(void* terminal);

  int fd_;
  int read_fd_;  // the keyboard, not blocking; fd_ where that cannot be had
  termios original_;
  termios line_mode_;
  termios key_mode_;
  ReadAheadReader input_;
  std::string last_line_;
  std::string partial_line_;
  std::unique_ptr<LineEditor> editor_;
  std::string held_back_;    // the screen's unended line, until a read
  std::string edited_line_;  // the edited answer and its line end
  std::size_t edited_taken_ = 0;
  bool complete_file_names_ = false;
  bool key_mode_ready_ = false;  // set by PrepareKeyRead, until the key read
};

// No terminal: keyboard bytes from `in_fd`, where line bytes and key bytes
// come from the same stream (a key is the next byte), and the screen on
// `out_fd`, a file or a pipe. A failed screen write stops the program with
// the run-time error for its error number; SIGPIPE is ignored while it
// lives, so a screen pipe without a reader fails that way too. The
// descriptors stay open.
class StdioTerminal : public Terminal {
 public:
  StdioTerminal(int in_fd, int out_fd);
  ~StdioTerminal() override;
  StdioTerminal(const StdioTerminal&) = delete;
  StdioTerminal& operator=(const StdioTerminal&) = delete;

  int ReadLineByte() override;
  int ReadKeyByte() override;
  // Gives 0; a failure does not come back.
  int Write(std::string_view bytes) override;
  // There is no screen row to erase: writes nothing.
  void ClearToLineEnd() override {}

 private:
  void (*previous_pipe_action_)(int) = SIG_DFL;
  int out_fd_;
  ReadAheadReader input_;
};

// Writes all of `bytes` to the screen's descriptor `fd`, going on after
// partial writes and signals; stops early, giving 0, when the break key is
// pending. Gives 0 or errno.
int WriteScreenBytes(int fd, std::string_view bytes);

}  // namespace peltrix::text

#endif  // PELTRIX_TERMINAL_TTY_TERMINAL_H_
