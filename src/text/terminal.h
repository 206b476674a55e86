#ifndef PELTRIX_TEXT_TERMINAL_H_
#define PELTRIX_TEXT_TERMINAL_H_

#include <string_view>

namespace peltrix::text {

// The keyboard and the screen. The program talks to the user only through
// this interface; the real one is in tty_terminal.h, tests use a scripted one.
class Terminal {
 public:
  // Results of the two reads besides a byte 0..255.
  static constexpr int kEndOfInput = -1;   // Ctrl-D on an empty line, EOF
  static constexpr int kInterrupted = -2;  // a signal arrived while waiting

  virtual ~Terminal() = default;

  // Next byte of a line typed with ordinary line editing and echo; a line
  // ends with '\n'.
  virtual int ReadLineByte() = 0;
  // One key, without echo and without waiting for Enter.
  virtual int ReadKeyByte() = 0;
  // A key is read next, after its question is written: the keyboard is
  // made ready for it now, so that a key typed as soon as the question
  // shows is kept. Nothing where keys need no mode of their own.
  virtual void PrepareKeyRead() {}
  // Writes the bytes to the screen; returns 0 or an errno value.
  virtual int Write(std::string_view bytes) = 0;
  // Erases the screen row from the cursor to its right edge; the cursor
  // stays. Writes nothing where there is no terminal to erase.
  virtual void ClearToLineEnd() = 0;
  // Whether the lines read from now on are file names, which a line editor
  // may complete. Nothing where lines are not edited.
  virtual void SetFileNameCompletion(bool /*on*/) {}
};

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_TERMINAL_H_
