#ifndef PELTRIX_TEXT_CONSOLE_H_
#define PELTRIX_TEXT_CONSOLE_H_

#include <string_view>

#include "text/checked_fields.h"
#include "text/console_answers.h"
#include "text/fields.h"
#include "text/terminal.h"
#include "text/text_output.h"

namespace peltrix::text {

// The screen output and the keyboard input over one terminal, open for the
// whole run.
struct Console {
  explicit Console(Terminal& t) : terminal(t), input(t) {
    screen.BindDevice(t);
    screen.Create();
  }

  Terminal& terminal;
  TextOutput screen;
  ConsoleInput input;
};

// The question of a key answer, as a line: the keyboard is readied for the
// key before the question is written (PrepareKeyAnswer).
inline void WriteKeyQuestion(Console& console, std::string_view question) {
  PrepareKeyAnswer(console.input);
  WriteLine(console.screen, question);
}

// The same, checked as WriteLineOrStop checks.
inline void WriteKeyQuestionOrStop(Console& console, std::string_view question,
                                   CallSite where = CallSite::Here()) {
  PrepareKeyAnswer(console.input);
  WriteLineOrStop(console.screen, question, where);
}

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_CONSOLE_H_
