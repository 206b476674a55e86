#include "text/console_answers.h"

#include "text/io_error.h"
#include "text/program_stop.h"

namespace peltrix::text {
namespace {

// The longest line kept; further characters of a longer line are read and
// dropped up to its line end.
constexpr std::size_t kMaxLineLength = 4096;
// Only this many characters of a word take part in a number.
constexpr std::size_t kMaxWordLength = 32;

// One byte from `read` (a Terminal read function), acting on the break key
// and the end of input.
template <typename ReadByte>
unsigned char NextByte(Terminal& terminal, ReadByte read) {
  for (;;) {
    ActOnBreak(terminal);
    const int byte = read();
    if (byte == Terminal::kEndOfInput) StopAtEndOfInput(terminal);
    // Interrupted by the break key: acted on at the top of the loop. Any
    // other interruption just waits again.
    if (byte == Terminal::kInterrupted) continue;
    return static_cast<unsigned char>(byte);
  }
}

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
         (c >= 'a' && c <= 'f');
}

unsigned HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10u;
  return c - 'A' + 10u;
}

// The value of a whole word: [+|-] decimal digits up to 2147483647, or
// [+|-] "$" hex digits fitting 32 bits. False when it is not a number.
bool ParseNumber(const std::string& word, std::int32_t* value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
    negative = word[i] == '-';
    ++i;
  }
  std::uint64_t magnitude = 0;
  if (i < word.size() && word[i] == '$') {
    ++i;
    if (i == word.size()) return false;
    for (; i < word.size(); ++i) {
      const auto c = static_cast<unsigned char>(word[i]);
      if (!IsHexDigit(c)) return false;
      magnitude = magnitude * 16 + HexValue(c);
      if (magnitude > 0xFFFFFFFFu) return false;
    }
  } else {
    if (i == word.size()) return false;
    for (; i < word.size(); ++i) {
      const auto c = static_cast<unsigned char>(word[i]);
      if (c < '0' || c > '9') return false;
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > 2147483647u) return false;
    }
  }
  // The 32 bits taken as signed; negation wraps like the hardware's.
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  *value = static_cast<std::int32_t>(bits);
  return true;
}

}  // namespace

void ConsoleInput::ReadLine() {
  line_.clear();
  position_ = 0;
  for (;;) {
    const unsigned char byte =
        NextByte(terminal_, [this] { return terminal_.ReadLineByte(); });
    if (byte == '\n') break;
    if (line_.size() < kMaxLineLength) line_ += static_cast<char>(byte);
  }
  line_ += '\n';
}

unsigned char ConsoleInput::Peek() {
  if (LineUsedUp()) ReadLine();
  return static_cast<unsigned char>(line_[position_]);
}

unsigned char ConsoleInput::Take() {
  const unsigned char c = Peek();
  ++position_;
  return c;
}

void ConsoleInput::DiscardLine() {
  line_.clear();
  position_ = 0;
}

std::string ReadLineAnswer(ConsoleInput& input, std::size_t max_length) {
  std::string answer;
  if (PendingIoError() != 0) return answer;
  input.Peek();  // the answer's line is typed even when max_length is 0
  // A carriage return ends the answer as the line end does.
  while (answer.size() < max_length) {
    const unsigned char c = input.Peek();
    if (c == '\n' || c == '\r') break;
    answer += static_cast<char>(input.Take());
  }
  input.DiscardLine();
  return answer;
}

std::string ReadFileNameAnswer(ConsoleInput& input) {
  input.terminal().SetFileNameCompletion(true);
  std::string answer = ReadLineAnswer(input, kFileNameAnswerLength);
  input.terminal().SetFileNameCompletion(false);
  return answer;
}

std::int32_t ReadNumberAnswer(ConsoleInput& input) {
  if (PendingIoError() != 0) return 0;
  while (input.Peek() <= ' ') input.Take();
  std::string word;
  while (input.Peek() > ' ') {
    const unsigned char c = input.Take();
    if (word.size() < kMaxWordLength) word += static_cast<char>(c);
  }
  std::int32_t value = 0;
  if (!ParseNumber(word, &value)) {
    SetIoError(kInvalidNumber);
    return 0;
  }
  input.DiscardLine();
  return value;
}

unsigned char ReadKeyAnswer(ConsoleInput& input) {
  Terminal& terminal = input.terminal();
  return NextByte(terminal, [&terminal] { return terminal.ReadKeyByte(); });
}

void PrepareKeyAnswer(ConsoleInput& input) {
  input.terminal().PrepareKeyRead();
}

void ClearToLineEnd(Terminal& terminal) {
  ActOnBreak(terminal);
  terminal.ClearToLineEnd();
}

}  // namespace peltrix::text
