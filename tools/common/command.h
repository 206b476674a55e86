#ifndef PELTRIX_TOOLS_COMMON_COMMAND_H_
#define PELTRIX_TOOLS_COMMON_COMMAND_H_

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "command_line.h"
#include "problem.h"

// The skeleton of a companion command: read one input whole, turn it into
// the output, and write that only once the whole input was accepted.
// Messages go to standard error as "program: message".
namespace peltrix::tools {

// Exit codes.
inline constexpr int kSucceeded = 0;
inline constexpr int kRefused = 1;  // the input or the output failed
inline constexpr int kUsage = 2;    // a wrong command line

// Turns the whole input into the bytes of the output; false, with `problem`
// set, when the input is refused.
using Transform = std::function<bool(std::string_view input,
                                     std::string& output, Problem& problem)>;

struct Command {
  std::string_view program;  // "peltrix-pack"
  std::string help;          // the text of --help
  // When not empty, the output is not written to standard output while
  // that is a terminal; this message says so instead.
  std::string_view terminal_refusal;
  Transform transform;
};

// Writes "program: message" and a line end to standard error.
void Complain(std::string_view program, std::string_view message);

// For a command line that ParseCommandLine refused: its `error` and a hint
// at --help on standard error; gives kUsage.
int RefuseCommandLine(std::string_view program, std::string_view error);

// Runs `command` on a parsed command line: --help writes the help to
// standard output; otherwise the input ("-": standard input) is read,
// transformed and written to `line.output`, atomically, or to standard
// output when that is empty. A refused input is named with the line of its
// problem ("standard input:3: ...").
int RunCommand(const Command& command, const CommandLine& line);

}  // namespace peltrix::tools

#endif  // PELTRIX_TOOLS_COMMON_COMMAND_H_
