#ifndef PELTRIX_TERMINAL_BREAK_SIGNALS_H_
#define PELTRIX_TERMINAL_BREAK_SIGNALS_H_

namespace peltrix::text {

// The break key (SIGINT). While armed, its handler notes the break
// (program_stop.h) and writes a byte to a wake pipe, so that a wait for
// input that began just before the signal still ends at once. Arming is
// counted: the first arm installs the handler, the last disarm puts the
// action found before back.
void ArmBreakKey();
void DisarmBreakKey();

// The read end of the wake pipe (readable once the break key was pressed),
// -1 when no pipe could be made. The pipe lives as long as the process.
int BreakWakeFd();
// Reads and drops every byte in the wake pipe.
void DrainBreakWake();

// The end signals (SIGTERM, SIGHUP, SIGQUIT): each that is not ignored gets
// a handler that calls `restore` and then ends the process as the signal
// would have. `restore` must be safe to call from a signal handler; it is
// used from the arm until DisarmEndSignals, which puts the actions found
// before back. At most one arm at a time.
void ArmEndSignals(void (*restore)());
void DisarmEndSignals();

// The stop key (SIGTSTP) and the continue signal (SIGCONT). SIGTSTP calls
// `before_stop` (which must be safe in a signal handler) and then stops the
// process as the signal would have; SIGCONT, after that stop or after any
// other, notes the continuation and wakes a waiting read through the wake
// pipe, so the read can set its terminal mode and prompt again. A SIGTSTP
// that is ignored stays ignored. At most one arm at a time.
void ArmStopSignals(void (*before_stop)());
void DisarmStopSignals();
// True once after each continuation since the last call.
bool TakeContinued();

}  // namespace peltrix::text

#endif  // PELTRIX_TERMINAL_BREAK_SIGNALS_H_
