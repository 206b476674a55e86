// ReadLineAnswer and ReadNumberAnswer on arbitrary typed lines, against a
// plain model of the console input.
//
// Input: a header byte, then as many operation bytes as it says, then the
// typed bytes, split into lines at each line feed (a last line without one
// gets one).
//   header: bits 0-2 the number of operations less one; bit 3 makes the
//           terminal report an interrupted wait before every typed line.
//   operation: bit 7 set, a line answer of at most (bits 0-6) characters,
//           127 standing for 255; bit 7 clear, a number answer whose error
//           is fetched at once, or (bit 6 set) left pending for the next
//           operation, which must then be held back.
// The operations repeat in turn until the typed lines are used up.
//
// Once the typed lines are used up the terminal does not report the end of
// input, which would stop the program; it types "0" lines, which end any
// read cleanly (a number read passes over empty lines, so empty ones would
// not). The model says, for every operation, whether it needs a line past
// the typed ones; only such an operation may take one, and the run ends
// after it.
//
// Checked: every answer and error equals the model's; a line answer is never
// longer than its limit and holds no line end; a number is always a signed
// 32-bit value that the word spells, in decimal (at most 2147483647) or in
// hexadecimal after "$" (32 bits, taken as signed), otherwise 0 with error
// 106;
// exactly as many lines are read as the model reads, and a held-back read
// reads nothing.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz_check.h"
#include "support/escape_bytes.h"
#include "text/console_answers.h"
#include "text/io_error.h"
#include "text/program_stop.h"
#include "text/terminal.h"

namespace {

using peltrix::fuzz::Check;
using peltrix::testing::EscapeBytes;

// The console keeps this many characters of a line; longer typed lines are
// the console's own limit and are left out here.
constexpr std::size_t kLongestLine = 4096;
constexpr std::size_t kWordLength = 32;
constexpr int kInvalidNumber = 106;
constexpr std::string_view kFillerLine = "0\n";

// Serves the typed lines byte by byte, then filler lines; counts the lines
// begun.
class TypedTerminal : public peltrix::text::Terminal {
 public:
  TypedTerminal(const std::vector<std::string>& lines, bool interrupt)
      : lines_(lines), interrupt_(interrupt) {}

  int ReadLineByte() override {
    if (position_ == 0 && interrupt_ && !interrupted_) {
      interrupted_ = true;
      return kInterrupted;
    }
    interrupted_ = false;
    const std::string_view line =
        line_ < lines_.size() ? std::string_view(lines_[line_]) : kFillerLine;
    if (position_ == 0) {
      if (line_ < lines_.size()) {
        ++lines_begun_;
      } else {
        ++filler_lines_;
      }
    }
    const auto byte = static_cast<unsigned char>(line[position_++]);
    if (position_ == line.size()) {
      position_ = 0;
      if (line_ < lines_.size()) ++line_;
    }
    return byte;
  }
  int ReadKeyByte() override {
    Check(false, "no key is read");
    return kEndOfInput;
  }
  int Write(std::string_view) override { return 0; }
  void ClearToLineEnd() override {}

  int lines_begun() const { return lines_begun_; }
  int filler_lines() const { return filler_lines_; }

 private:
  const std::vector<std::string>& lines_;
  bool interrupt_;
  bool interrupted_ = false;
  std::size_t line_ = 0;
  std::size_t position_ = 0;
  int lines_begun_ = 0;
  int filler_lines_ = 0;
};

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// The value a whole word spells, or none.
std::optional<std::int32_t> WordValue(std::string_view word) {
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  int base = 10;
  std::uint64_t limit = 2147483647u;
  if (!word.empty() && word[0] == '$') {
    word.remove_prefix(1);
    base = 16;
    limit = 0xFFFFFFFFu;
  }
  if (word.empty()) return std::nullopt;
  for (const char c : word) {
    if (base == 16 ? !IsHexDigit(c) : !(c >= '0' && c <= '9')) {
      return std::nullopt;
    }
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(word.data(), word.data() + word.size(), magnitude, base);
  if (error != std::errc() || end != word.data() + word.size() ||
      magnitude > limit) {
    return std::nullopt;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = ~bits + 1;
  return static_cast<std::int32_t>(bits);
}

// The console input as the dialogue's rules describe it.
class ModelInput {
 public:
  explicit ModelInput(const std::vector<std::string>& lines) : lines_(lines) {}

  // False when a line past the typed ones is needed.
  bool Peek(unsigned char& c) {
    if (position_ >= line_.size()) {
      if (next_ == lines_.size()) return false;
      line_ = lines_[next_++];
      position_ = 0;
    }
    c = static_cast<unsigned char>(line_[position_]);
    return true;
  }
  void Skip() { ++position_; }
  void DiscardLine() { position_ = line_.size(); }
  int lines_read() const { return static_cast<int>(next_); }

 private:
  const std::vector<std::string>& lines_;
  std::string line_;
  std::size_t position_ = 0;
  std::size_t next_ = 0;
};

struct Expected {
  bool past_input = false;
  std::string line;
  std::int32_t number = 0;
  int error = 0;
};

Expected ModelLineAnswer(ModelInput& input, std::size_t limit, int pending) {
  Expected expected;
  expected.error = pending;
  if (pending != 0) return expected;
  unsigned char c = 0;
  if (!input.Peek(c)) {
    expected.past_input = true;
    return expected;
  }
  while (expected.line.size() < limit && c != '\n' && c != '\r') {
    expected.line += static_cast<char>(c);
    input.Skip();
    input.Peek(c);  // a typed line always ends in a line feed
  }
  input.DiscardLine();
  return expected;
}

Expected ModelNumberAnswer(ModelInput& input, int pending) {
  Expected expected;
  expected.error = pending;
  if (pending != 0) return expected;
  unsigned char c = 0;
  for (;;) {
    if (!input.Peek(c)) {
      expected.past_input = true;
      return expected;
    }
    if (c > ' ') break;
    input.Skip();
  }
  std::string word;
  while (c > ' ') {
    if (word.size() < kWordLength) word += static_cast<char>(c);
    input.Skip();
    input.Peek(c);
  }
  const std::optional<std::int32_t> value = WordValue(word);
  if (value) {
    expected.number = *value;
    input.DiscardLine();
  } else {
    expected.error = kInvalidNumber;
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1) return 0;
  const std::size_t op_count = (data[0] & 7) + 1u;
  const bool interrupt = (data[0] & 8) != 0;
  if (size < 1 + op_count) return 0;
  const std::vector<std::uint8_t> ops(data + 1, data + 1 + op_count);
  const std::string_view typed(
      reinterpret_cast<const char*>(data) + 1 + op_count, size - 1 - op_count);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < typed.size();) {
    const std::size_t end = typed.find('\n', at);
    const std::size_t stop = end == std::string_view::npos ? typed.size() : end;
    if (stop - at > kLongestLine) return 0;
    lines.push_back(std::string(typed.substr(at, stop - at)) + "\n");
    at = stop + 1;
  }

  peltrix::text::SetIoError(0);
  peltrix::text::ClearBreak();
  TypedTerminal terminal(lines, interrupt);
  peltrix::text::ConsoleInput input(terminal);
  ModelInput model(lines);
  int pending = 0;  // the model's pending error
  // Each operation that is not held back uses up a byte or a line.
  const std::size_t most_steps = 2 * (typed.size() + lines.size()) + 16;
  for (std::size_t step = 0; step < most_steps; ++step) {
    const std::uint8_t op = ops[step % ops.size()];
    const bool held = pending != 0;
    const int lines_before = terminal.lines_begun();
    const std::string where =
        "operation " + std::to_string(step) + " (" + std::to_string(op) + ")";
    Expected expected;
    if ((op & 0x80) != 0) {
      const std::size_t limit = (op & 0x7F) == 0x7F ? 255 : op & 0x7F;
      const std::string answer = peltrix::text::ReadLineAnswer(input, limit);
      expected = ModelLineAnswer(model, limit, pending);
      if (expected.past_input) {
        Check(terminal.filler_lines() > 0,
              "a read that needs a line past the typed ones takes one", where);
        break;
      }
      Check(answer.size() <= limit, "a line answer keeps to its limit", where);
      Check(answer.find_first_of("\r\n") == std::string::npos,
            "a line answer holds no line end", where);
      Check(answer == expected.line, "the line answer", [&] {
        return where + ": [" + EscapeBytes(answer) + "], expected [" +
               EscapeBytes(expected.line) + "]";
      });
    } else {
      const std::int32_t number = peltrix::text::ReadNumberAnswer(input);
      expected = ModelNumberAnswer(model, pending);
      if (expected.past_input) {
        Check(terminal.filler_lines() > 0,
              "a read that needs a line past the typed ones takes one", where);
        break;
      }
      Check(number == expected.number, "the number answer", [&] {
        return where + ": " + std::to_string(number) + ", expected " +
               std::to_string(expected.number);
      });
    }
    Check(terminal.filler_lines() == 0, "no read goes past the typed lines",
          where);
    Check(terminal.lines_begun() == model.lines_read(),
          "the reads take the lines the model takes", [&] {
            return where + ": " + std::to_string(terminal.lines_begun()) +
                   " lines, expected " + std::to_string(model.lines_read());
          });
    if (held) {
      Check(terminal.lines_begun() == lines_before,
            "a read held back by a pending error reads nothing", where);
    }
    pending = expected.error;
    const bool leave_pending = !held && (op & 0xC0) == 0x40;
    if (!leave_pending) {
      const int fetched = peltrix::text::FetchIoError();
      Check(fetched == pending, "the pending error", [&] {
        return where + ": " + std::to_string(fetched) + ", expected " +
               std::to_string(pending);
      });
      pending = 0;
    } else {
      Check(peltrix::text::PendingIoError() == pending, "the pending error",
            where);
    }
  }
  peltrix::text::SetIoError(0);
  return 0;
}
