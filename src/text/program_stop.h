#ifndef PELTRIX_TEXT_PROGRAM_STOP_H_
#define PELTRIX_TEXT_PROGRAM_STOP_H_

#include "text/terminal.h"

namespace peltrix::text {

// The exit code after the break key or the end of keyboard input.
inline constexpr int kBreakExitCode = 255;

// Registers what must run before the process ends on any path (restoring
// the terminal's settings). At most one; nullptr removes it.
void SetStopCleanup(void (*cleanup)());

// Runs the registered cleanup, if any, and removes it, so that it runs at
// most once. For stops that must restore the terminal before their last
// output (the run-time error line).
void RunStopCleanup();

// Registers what writes out a gathered screen (gathered_screen.h), run
// first on every stop, before the stop's own output. At most one; nullptr
// removes it.
void SetStopScreenFlush(void (*flush)());
// Runs the registered screen write-out, if any.
void FlushScreenForStop();

// Runs the registered cleanup and ends the process with `exit_code`.
// Buffered disk output that was not yet written out is lost.
[[noreturn]] void StopProgram(int exit_code);

// Called from the SIGINT handler: only sets a flag.
void NoteBreak();
bool BreakPending();
void ClearBreak();

// When the break key was pressed: writes "^C" and a line end on the
// terminal and stops with exit code 255. Otherwise does nothing. Every key
// read, line read and screen write calls this first.
void ActOnBreak(Terminal& terminal);

// The keyboard input has ended: writes a line end and stops with 255.
[[noreturn]] void StopAtEndOfInput(Terminal& terminal);

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_PROGRAM_STOP_H_
