#include "control/main_driver.h"
#include "text/tty_terminal.h"

int main() {
  auto terminal = peltrix::text::OpenTerminal();
  return peltrix::control::RunProgram(*terminal);
}
