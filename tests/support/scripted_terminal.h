#ifndef PELTRIX_TESTS_SUPPORT_SCRIPTED_TERMINAL_H_
#define PELTRIX_TESTS_SUPPORT_SCRIPTED_TERMINAL_H_

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "text/terminal.h"

namespace peltrix::testing {

// A terminal for in-process dialogue tests: it hands out scripted lines and
// keys in order and records everything written to the screen. The screen
// record shows the erase control as "\x1b[K". A read of the wrong kind, or
// past the end of the script, fails the test and gives end of input.
class ScriptedTerminal : public text::Terminal {
 public:
  // Queues a typed line; "\n" is added.
  ScriptedTerminal& Line(std::string_view text);
  // Queues raw bytes for line reads, taken as they are (no "\n" added).
  ScriptedTerminal& Typed(std::string_view bytes);
  // Queues one key.
  ScriptedTerminal& Key(unsigned char key);
  // Queues the break key: the read that reaches it notes the break and
  // returns kInterrupted.
  ScriptedTerminal& Break();
  // Queues the end of input.
  ScriptedTerminal& EndOfInput();

  // Makes every later Write fail with `error` (0 lets them succeed again).
  void FailWrites(int error) { write_error_ = error; }

  int ReadLineByte() override;
  int ReadKeyByte() override;
  void PrepareKeyRead() override;
  int Write(std::string_view bytes) override;
  void ClearToLineEnd() override;

  const std::string& screen() const { return screen_; }
  // The screen with "\r\n" shown as "\n", for readable expectations.
  std::string ScreenLines() const;
  void ClearScreen() { screen_.clear(); }
  // True when every scripted line, key and event has been used.
  bool ScriptUsedUp() const { return events_.empty(); }
  // Key reads whose question (the last line written) was not preceded by
  // PrepareKeyRead.
  int UnpreparedKeyReads() const { return unprepared_key_reads_; }

 private:
  enum class Kind { kLineBytes, kKey, kBreak, kEnd };
  struct Event {
    Kind kind;
    std::string bytes;
    std::size_t position = 0;
  };
  int Next(bool want_line);

  std::deque<Event> events_;
  std::string screen_;
  int write_error_ = 0;
  // Where the screen stood at the last PrepareKeyRead, or -1.
  long prepared_at_ = -1;
  int unprepared_key_reads_ = 0;
};

}  // namespace peltrix::testing

#endif  // PELTRIX_TESTS_SUPPORT_SCRIPTED_TERMINAL_H_
