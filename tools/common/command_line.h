#ifndef PELTRIX_TOOLS_COMMON_COMMAND_LINE_H_
#define PELTRIX_TOOLS_COMMON_COMMAND_LINE_H_

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The command line shared by the companion commands: flags, options with
// a value ("--columns 1-900"), --help (or -h), --version, "-o FILE", "--"
// to end the options, and exactly one input ("-" for standard input).
namespace peltrix::tools {

struct Flag {
  std::string_view name;  // "--lower"
  bool* value;            // set to true when the flag is given
};

// Takes the value of an option as it is read, an empty one included; false,
// with `error` set, refuses the command line there.
using ValueTaker =
    std::function<bool(std::string_view value, std::string& error)>;

struct ValueOption {
  std::string_view name;        // "--columns"
  std::string_view value_name;  // "FROM-TO", for the message when it is missing
  std::optional<std::string>* value;  // set to the value, which is not empty
  ValueTaker take = nullptr;          // in place of `value`, when set
};

// How a command spells its options.
struct CommandSyntax {
  std::span<const Flag> flags;
  // Looked up before the -o every command knows, so a command that lists
  // "-o" here takes it its own way (its value then goes there, not to
  // CommandLine::output).
  std::span<const ValueOption> values;
  // A value may also stand in the option's own argument: "--format=tsv",
  // and straight after a one-letter option: "-t4", "-oFILE".
  bool attached_values = false;
  // When set, checks the options together once every one is read, before
  // the inputs are counted (not with --help).
  std::function<bool(std::string& error)> check_options;
};

struct CommandLine {
  std::string input;
  std::string output;  // empty when -o is not given
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. False, with `error` set,
// for an unknown option, "-o" or a value option without its value (an
// empty argument included, unless the option takes it), a value the option
// refuses, options that check_options refuses, or not exactly one input
// (none is needed with --help or --version). The first fault in the order
// of the arguments is the one named. An unknown long option within two
// edits of a known one is named with it: "unknown option --fromat; did
// you mean --format?".
bool ParseArguments(std::span<const std::string_view> args,
                    const CommandSyntax& syntax, CommandLine& parsed,
                    std::string& error);

// The answer to --version: "peltrix-pack 1.0.0" and a line end.
std::string VersionText(std::string_view program);

// The option of `known` nearest to `typed` ("--fromat" or "--fromat=tsv":
// "--format"), when it is a long option within two edits (a letter
// added, dropped, changed, or two neighbours swapped) of it; else empty.
std::string_view NearestOption(std::string_view typed,
                               std::span<const std::string_view> known);

// ParseArguments for plain flags and value options.
bool ParseCommandLine(std::span<const std::string_view> args,
                      std::span<const Flag> flags, CommandLine& parsed,
                      std::string& error,
                      std::span<const ValueOption> values = {});

}  // namespace peltrix::tools

#endif  // PELTRIX_TOOLS_COMMON_COMMAND_LINE_H_
