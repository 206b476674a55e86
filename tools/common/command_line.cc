#include "command_line.h"

#include <vector>

namespace peltrix::tools {

bool ParseCommandLine(std::span<const std::string_view> args,
                      std::span<const Flag> flags, CommandLine& parsed,
                      std::string& error, std::span<const ValueOption> values) {
  parsed = CommandLine{};
  std::vector<std::string_view> inputs;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_ended || arg == "-" || arg.empty() || arg.front() != '-') {
      inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help") {
      parsed.help = true;
      continue;
    }
    if (arg == "-o") {
      if (i + 1 == args.size() || args[i + 1].empty()) {
        error = "option -o needs a file name";
        return false;
      }
      parsed.output = std::string(args[++i]);
      continue;
    }
    const ValueOption* option = nullptr;
    for (const ValueOption& candidate : values) {
      if (arg == candidate.name) option = &candidate;
    }
    if (option != nullptr) {
      if (i + 1 == args.size() || args[i + 1].empty()) {
        error = "option " + std::string(arg) + " needs " +
                std::string(option->value_name);
        return false;
      }
      *option->value = std::string(args[++i]);
      continue;
    }
    bool known = false;
    for (const Flag& flag : flags) {
      if (arg == flag.name) {
        *flag.value = true;
        known = true;
      }
    }
    if (!known) {
      error = "unknown option " + std::string(arg);
      return false;
    }
  }
  if (parsed.help) return true;
  if (inputs.size() != 1) {
    error = inputs.empty() ? "no input file given (\"-\" reads standard input)"
                           : "more than one input file given";
    return false;
  }
  parsed.input = std::string(inputs.front());
  return true;
}

}  // namespace peltrix::tools
