#ifndef PELTRIX_TOOLS_COMMON_COMMAND_LINE_H_
#define PELTRIX_TOOLS_COMMON_COMMAND_LINE_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The command line shared by the companion commands: flags, options with
// a value ("--columns 1-900"), --help, "-o FILE", "--" to end the options,
// and exactly one input ("-" for standard input).
namespace peltrix::tools {

struct Flag {
  std::string_view name;  // "--lower"
  bool* value;            // set to true when the flag is given
};

struct ValueOption {
  std::string_view name;        // "--columns"
  std::string_view value_name;  // "FROM-TO", for the message when it is missing
  std::optional<std::string>* value;  // set to the next argument
};

struct CommandLine {
  std::string input;
  std::string output;  // empty when -o is not given
  bool help = false;
};

// Parses the arguments after the program name. False, with `error` set,
// for an unknown option, "-o" or a value option without its value (an
// empty argument included), or not exactly one input (none is needed with
// --help).
bool ParseCommandLine(std::span<const std::string_view> args,
                      std::span<const Flag> flags, CommandLine& parsed,
                      std::string& error,
                      std::span<const ValueOption> values = {});

}  // namespace peltrix::tools

#endif  // PELTRIX_TOOLS_COMMON_COMMAND_LINE_H_
