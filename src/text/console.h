#ifndef PELTRIX_TEXT_CONSOLE_H_
#define PELTRIX_TEXT_CONSOLE_H_

#include "text/console_answers.h"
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

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_CONSOLE_H_
