#ifndef PELTRIX_TOOLS_COMMON_COMMAND_LINE_H_
#define PELTRIX_TOOLS_COMMON_COMMAND_LINE_H_

#include <span>
#include <string>
#include <string_view>

// The command line shared by the companion commands: flags, --help,
// "-o FILE", "--" to end the options, and exactly one input ("-" for
// standard input).
namespace peltrix::tools {

struct Flag {
  std::string_view name;  // "--lower"
  bool* value;            // set to true when the flag is given
};

struct CommandLine {
  std::string input;
  std::string output;  // empty when -o is not given
  bool help = false;
};

// Parses the arguments after the program name. False, with `error` set,
// for an unknown option, "-o" without a file name, or not exactly one input
// (none is needed with --help).
bool ParseCommandLine(std::span<const std::string_view> args,
                      std::span<const Flag> flags, CommandLine& parsed,
                      std::string& error);

}  // namespace peltrix::tools

#endif  // PELTRIX_TOOLS_COMMON_COMMAND_LINE_H_
