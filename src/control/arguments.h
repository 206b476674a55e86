#ifndef PELTRIX_CONTROL_ARGUMENTS_H_
#define PELTRIX_CONTROL_ARGUMENTS_H_

#include <optional>

namespace peltrix::control {

// The command line: without arguments the dialogue starts (nullopt).
// "--help" and "--version" write to standard output and give 0; any other
// argument gets one line on standard error and gives 2.
std::optional<int> HandleArguments(int argc, const char* const* argv);

}  // namespace peltrix::control

#endif  // PELTRIX_CONTROL_ARGUMENTS_H_
