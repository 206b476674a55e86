/*
 * Plays a scripted user for a dialogue that runs inside the test process. The script methods
 * append events to a queue, and both read methods take from its front through Next, one byte per
 * call. Write and ClearToLineEnd add to screen_, which ReadKeyByte also examines to check that
 * PrepareKeyRead came before the question.
 */
#include "support/scripted_terminal.h"

#include <gtest/gtest.h>

#include "text/program_stop.h"

namespace peltrix::testing {

ScriptedTerminal& ScriptedTerminal::Line(std::string_view text) {
  return Typed(std::string(text) + "\n");
}

ScriptedTerminal& ScriptedTerminal::Typed(std::string_view bytes) {
  events_.push_back({Kind::kLineBytes, std::string(bytes)});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::Key(unsigned char key) {
  events_.push_back({Kind::kKey, std::string(1, static_cast<char>(key))});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::Break() {
  events_.push_back({Kind::kBreak, ""});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::EndOfInput() {
  events_.push_back({Kind::kEnd, ""});
  return *this;
}

int ScriptedTerminal::Next(bool want_line) {
  if (events_.empty()) {
    ADD_FAILURE() << "the program read past the end of the script; screen:\n"
                  << ScreenLines();
    // Gives the end of input after the failure, so the dialogue gets an answer instead of waiting.
    return kEndOfInput;
  }
  Event& event = events_.front();
  switch (event.kind) {
    // A break or an end answers a line read and a key read alike, so both are handled before the
    // kinds are compared.
    case Kind::kBreak:
      events_.pop_front();
      text::NoteBreak();
      return kInterrupted;
    case Kind::kEnd:
      events_.pop_front();
      return kEndOfInput;
    case Kind::kLineBytes:
    case Kind::kKey:
      break;
  }
  // The event stays in the queue on a mismatch, so a later read of the right kind still gets it.
  if ((event.kind == Kind::kLineBytes) != want_line) {
    ADD_FAILURE() << "the program read a " << (want_line ? "line" : "key")
                  << " where the script has a " << (want_line ? "key" : "line")
                  << "; screen:\n"
                  << ScreenLines();
    return kEndOfInput;
  }
  // Goes through unsigned char so that byte 0xE9 is returned as 233 and not as a negative number.
  // The byte is copied before pop_front, which destroys the event.
  const unsigned char byte =
      static_cast<unsigned char>(event.bytes[event.position++]);
  if (event.position == event.bytes.size()) events_.pop_front();
  return byte;
}

int ScriptedTerminal::ReadLineByte() { return Next(true); }

int ScriptedTerminal::ReadKeyByte() {
  // The question is the last line written: it must have begun after the
  // keyboard was readied.
  std::size_t end = screen_.size();
  // A newline that ends the question itself does not start a new line. For "Title\r\nGo? " the
  // question starts at 7: a preparation at 7 or earlier is accepted, one at 11 is counted as
  // missing.
  if (end > 0 && screen_[end - 1] == '\n') --end;
  const std::size_t before =
      end == 0 ? std::string::npos : screen_.rfind('\n', end - 1);
  const std::size_t question = before == std::string::npos ? 0 : before + 1;
  if (prepared_at_ < 0 || static_cast<std::size_t>(prepared_at_) > question) {
    ++unprepared_key_reads_;
  }
  // A preparation serves one key read only.
  prepared_at_ = -1;
  return Next(false);
}

void ScriptedTerminal::PrepareKeyRead() {
  prepared_at_ = static_cast<long>(screen_.size());
}

int ScriptedTerminal::Write(std::string_view bytes) {
  // A failed write leaves the screen record unchanged.
  if (write_error_ != 0) return write_error_;
  screen_.append(bytes);
  return 0;
}

void ScriptedTerminal::ClearToLineEnd() { screen_.append("\x1b[K"); }

std::string ScriptedTerminal::ScreenLines() const {
  std::string lines;
  for (std::size_t i = 0; i < screen_.size(); ++i) {
    // Drops a carriage return only before a newline, so "a\r\nb\r" becomes "a\nb\r".
    if (screen_[i] == '\r' && i + 1 < screen_.size() && screen_[i + 1] == '\n')
      continue;
    lines += screen_[i];
  }
  return lines;
}

}  // namespace peltrix::testing
