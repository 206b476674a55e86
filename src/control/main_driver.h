#ifndef PELTRIX_CONTROL_MAIN_DRIVER_H_
#define PELTRIX_CONTROL_MAIN_DRIVER_H_

#include "savefile/memory_probe.h"
#include "store/program.h"
#include "text/terminal.h"

namespace peltrix::control {

// Runs the program on `terminal` from the title line to the closing line and
// gives the exit code of a normal end (0). Fatal failures, the break key and
// the end of keyboard input end the process from inside.
[[nodiscard]] int RunProgram(text::Terminal& terminal);

// The same run on a store that the caller owns, with `memory` as the figure
// of free memory the loader checks.
[[nodiscard]] int Run(store::Program& program, savefile::MemoryProbe& memory);

}  // namespace peltrix::control

#endif  // PELTRIX_CONTROL_MAIN_DRIVER_H_
