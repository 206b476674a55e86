#include "common/command_line.h"

#include <vector>

namespace peltrix::tools {
namespace {

bool IsOneLetter(std::string_view name) {
  return name.size() == 2 && name[0] == '-' && name[1] != '-';
}

// The value `arg` attaches to the option `name` ("--name=VALUE",
// "-nVALUE"), if it does.
std::optional<std::string_view> AttachedValue(std::string_view arg,
                                              std::string_view name) {
  if (arg.size() <= name.size() || !arg.starts_with(name)) return std::nullopt;
  if (IsOneLetter(name)) return arg.substr(name.size());
  if (arg[name.size()] != '=') return std::nullopt;
  return arg.substr(name.size() + 1);
}

// The value option `arg` names in `values`, with the value it attaches
// when `attached` allows that.
const ValueOption* FindValueOption(std::string_view arg,
                                   std::span<const ValueOption> values,
                                   bool attached,
                                   std::optional<std::string_view>& value) {
  for (const ValueOption& entry : values) {
    if (arg == entry.name) return &entry;
    if (attached && (value = AttachedValue(arg, entry.name))) return &entry;
  }
  return nullptr;
}

bool Missing(const ValueOption& option, std::string& error) {
  error = "option " + std::string(option.name) + " needs " +
          std::string(option.value_name);
  return false;
}

}  // namespace

bool ParseArguments(std::span<const std::string_view> args,
                    const CommandSyntax& syntax, CommandLine& parsed,
                    std::string& error) {
  parsed = CommandLine{};
  std::optional<std::string> output;
  const ValueOption output_option{"-o", "a file name", &output};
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
    std::optional<std::string_view> value;
    const ValueOption* option =
        FindValueOption(arg, syntax.values, syntax.attached_values, value);
    if (option == nullptr) {
      option = FindValueOption(arg, std::span(&output_option, 1),
                               syntax.attached_values, value);
    }
    if (option != nullptr) {
      if (!value) {
        if (i + 1 == args.size()) return Missing(*option, error);
        value = args[++i];
      }
      if (option->take) {
        if (!option->take(*value, error)) return false;
      } else {
        if (value->empty()) return Missing(*option, error);
        *option->value = std::string(*value);
      }
      continue;
    }
    bool known = false;
    for (const Flag& flag : syntax.flags) {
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
  if (output) parsed.output = *output;
  if (parsed.help) return true;
  if (syntax.check_options && !syntax.check_options(error)) return false;
  if (inputs.size() != 1) {
    error = inputs.empty() ? "no input file given (\"-\" reads standard input)"
                           : "more than one input file given";
    return false;
  }
  parsed.input = std::string(inputs.front());
  return true;
}

bool ParseCommandLine(std::span<const std::string_view> args,
                      std::span<const Flag> flags, CommandLine& parsed,
                      std::string& error, std::span<const ValueOption> values) {
  return ParseArguments(args, CommandSyntax{flags, values, false, nullptr},
                        parsed, error);
}

}  // namespace peltrix::tools
