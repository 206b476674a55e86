#include "text/program_stop.h"

#include <csignal>
#include <cstdlib>

#include "text/text_output.h"

namespace peltrix::text {
namespace {

void (*stop_cleanup)() = nullptr;
void (*stop_screen_flush)() = nullptr;
volatile std::sig_atomic_t break_pending = 0;

}  // namespace

void SetStopCleanup(void (*cleanup)()) { stop_cleanup = cleanup; }

void RunStopCleanup() {
  void (*cleanup)() = stop_cleanup;
  stop_cleanup = nullptr;
  if (cleanup != nullptr) cleanup();
}

void SetStopScreenFlush(void (*flush)()) { stop_screen_flush = flush; }

void FlushScreenForStop() {
  if (stop_screen_flush != nullptr) stop_screen_flush();
}

void StopProgram(int exit_code) {
  // Full buffers written by now are in their files.
  WriteGatheredFiles();
  FlushScreenForStop();
  RunStopCleanup();
  // std::exit rather than _exit, so that at-exit checks still run; file
  // buffers are not written out, since no TextOutput flushes when it goes.
  std::exit(exit_code);
}

void NoteBreak() { break_pending = 1; }

bool BreakPending() { return break_pending != 0; }

void ClearBreak() { break_pending = 0; }

void ActOnBreak(Terminal& terminal) {
  if (break_pending == 0) return;
  // Cleared first so that the "^C" is written once even if the write below
  // finds the flag again.
  break_pending = 0;
  WriteGatheredFiles();
  terminal.Write("^C\r\n");
  StopProgram(kBreakExitCode);
}

void StopAtEndOfInput(Terminal& terminal) {
  WriteGatheredFiles();
  terminal.Write("\r\n");
  StopProgram(kBreakExitCode);
}

}  // namespace peltrix::text
