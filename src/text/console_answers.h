#ifndef PELTRIX_TEXT_CONSOLE_ANSWERS_H_
#define PELTRIX_TEXT_CONSOLE_ANSWERS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/terminal.h"

namespace peltrix::text {

// The keyboard as a text input: the typed line and its line end held in a
// buffer with a read position. What one read leaves unread is what the next
// sees first; a read that needs a character past the line waits for a new
// line. End of input and the break key stop the program (program_stop.h).
class ConsoleInput {
 public:
  explicit ConsoleInput(Terminal& terminal) : terminal_(terminal) {}

  Terminal& terminal() { return terminal_; }

  // The character at the read position, reading a new line when the
  // buffered one is used up; '\n' stands for the line end.
  unsigned char Peek();
  // Peek, then move past it.
  unsigned char Take();
  // Drops the rest of the buffered line, its line end included.
  void DiscardLine();
  // True when nothing of a typed line is left unread.
  bool LineUsedUp() const { return position_ >= line_.size(); }

 private:
  void ReadLine();

  Terminal& terminal_;
  std::string line_;
  std::size_t position_ = 0;
};

// Gives at most `max_length` characters of the next line and discards the
// rest of it. Empty, and reads nothing, while an error is pending.
std::string ReadLineAnswer(ConsoleInput& input, std::size_t max_length);

// The longest answer that names a file; all of it is the name.
inline constexpr std::size_t kFileNameAnswerLength = 255;

// ReadLineAnswer of at most kFileNameAnswerLength characters for a file
// name: a line editor may complete it.
std::string ReadFileNameAnswer(ConsoleInput& input);

// Reads one word (passing over characters of code 32 and below, across
// lines) and gives its value: [+|-] decimal digits up to 2147483647, or
// [+|-] "$" and hex digits fitting 32 bits taken as signed. On success the
// rest of the line is discarded; otherwise gives 0, stores error 106 and
// leaves the rest of the line for the next read. Gives 0 and reads nothing
// while an error is pending.
std::int32_t ReadNumberAnswer(ConsoleInput& input);

// Waits for one key and gives its code, 0 to 255, without echo.
unsigned char ReadKeyAnswer(ConsoleInput& input);

// Called before the question of a ReadKeyAnswer is written: readies the
// keyboard for the key (Terminal::PrepareKeyRead).
void PrepareKeyAnswer(ConsoleInput& input);

// "a" to "z" become "A" to "Z"; every other code is unchanged.
constexpr unsigned char FoldUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// Erases the rest of the cursor's screen row.
void ClearToLineEnd(Terminal& terminal);

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_CONSOLE_ANSWERS_H_
