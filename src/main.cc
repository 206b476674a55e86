#include <unistd.h>

#include "control/arguments.h"
#include "control/main_driver.h"
#include "terminal/tty_terminal.h"
#include "text/fields.h"
#include "text/gathered_screen.h"
#include "text/text_output.h"

int main(int argc, char** argv) {
  if (const auto code = peltrix::control::HandleArguments(argc, argv)) {
    return *code;
  }
  // Real fields are converted with the environment held once for the run.
  const peltrix::text::NearestRoundingHold nearest_rounding;
  auto terminal = peltrix::text::OpenTerminal();
  using Screen = peltrix::text::GatheredScreen;
  // A terminal shows each line as it ends; a file or a pipe (the screen is
  // then standard output) takes the screen in blocks.
  const bool on_terminal =
      dynamic_cast<peltrix::text::TtyTerminal*>(terminal.get()) != nullptr ||
      ::isatty(STDOUT_FILENO) == 1;
  Screen screen(*terminal,
                on_terminal ? Screen::Mode::kLines : Screen::Mode::kBlocks);
  const int exit_code = peltrix::control::RunProgram(screen);
  peltrix::text::WriteGatheredFiles();
  (void)screen.Flush();
  return exit_code;
}
