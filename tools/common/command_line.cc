/*
 * Parses a command line in one pass from left to right, then checks it as a whole. Each argument
 * is tried as an input, a built-in option, a value option and last a flag; what fits none is
 * refused, with the nearest known long option suggested if one is close enough. Values and flags
 * are stored through the pointers and callbacks in the caller's CommandSyntax as they are met, so
 * some may already be set when a later argument is refused.
 */
#include "common/command_line.h"

#include <algorithm>
#include <vector>

namespace peltrix::tools {
namespace {

// The options every command knows besides its own.
constexpr std::string_view kHelp = "--help";
constexpr std::string_view kVersion = "--version";

// The edits that turn `a` into `b`: letters added, dropped or changed, and
// two neighbours swapped, each counting one.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: two rows back are needed for a swap.
  std::vector<std::size_t> before(b.size() + 1);
  // While row i is filled, `last` holds row i - 1 and `before` row i - 2; entry j is the cost of
  // turning the first i letters of `a` into the first j of `b`.
  std::vector<std::size_t> last(b.size() + 1);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      // In order: drop a letter of `a`, add one of `b`, or change one into the other, which is
      // free when they are equal.
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + changed});
      // For "--fromat" and "--format" this holds at i = 5, j = 5, where "ro" meets "or": before[3]
      // is 0, so the cost is 1, where separate edits would need 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    // The two swaps rotate the rows: the finished row becomes `last`, the old `last` becomes
    // `before`, and the oldest is overwritten next.
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

bool IsOneLetter(std::string_view name) {
  return name.size() == 2 && name[0] == '-' && name[1] != '-';
}

// The value `arg` attaches to the option `name` ("--name=VALUE",
// "-nVALUE"), if it does.
std::optional<std::string_view> AttachedValue(std::string_view arg,
                                              std::string_view name) {
  // An argument equal to the name attaches nothing. "--format=" does attach a value, the empty
  // one, which differs from nullopt.
  if (arg.size() <= name.size() || !arg.starts_with(name)) return std::nullopt;
  // Everything after the letter is the value, an equals sign included: "-t=4" gives "=4".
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
    // An exact match leaves `value` unset, which tells the caller to take the next argument.
    if (arg == entry.name) return &entry;
    if (attached && (value = AttachedValue(arg, entry.name))) return &entry;
  }
  return nullptr;
}

// Gives false in every case, so that the parser can return its result directly.
bool Missing(const ValueOption& option, std::string& error) {
  error = "option " + std::string(option.name) + " needs " +
          std::string(option.value_name);
  return false;
}

// The message for `arg`, which names no option of `syntax`.
std::string UnknownOption(std::string_view arg, const CommandSyntax& syntax) {
  std::vector<std::string_view> known = {kHelp, kVersion};
  for (const Flag& flag : syntax.flags) known.push_back(flag.name);
  for (const ValueOption& option : syntax.values) known.push_back(option.name);
  std::string error = "unknown option " + std::string(arg);
  const std::string_view nearest = NearestOption(arg, known);
  if (!nearest.empty()) error += "; did you mean " + std::string(nearest) + "?";
  return error;
}

}  // namespace

// PELTRIX_VERSION must be a string literal, since it is joined to its neighbours at compile time.
std::string VersionText(std::string_view program) {
  return std::string(program) + " " PELTRIX_VERSION "\n";
}

std::string_view NearestOption(std::string_view typed,
                               std::span<const std::string_view> known) {
  // A one-letter option is one edit from every other.
  if (typed.size() <= 2) return {};
  const std::string_view name = typed.substr(0, typed.find('='));
  std::string_view nearest;
  // One more than the two edits allowed. As the comparison is strict, the earliest of equally near
  // options is kept.
  std::size_t nearest_edits = 3;
  for (const std::string_view option : known) {
    if (!option.starts_with("--")) continue;
    const std::size_t edits = EditDistance(name, option);
    if (edits < nearest_edits) {
      nearest = option;
      nearest_edits = edits;
    }
  }
  return nearest;
}

bool ParseArguments(std::span<const std::string_view> args,
                    const CommandSyntax& syntax, CommandLine& parsed,
                    std::string& error) {
  parsed = CommandLine{};
  std::optional<std::string> output;
  // Lets -o share the path of the other value options, including attached values and the refusal
  // of an empty one.
  const ValueOption output_option{"-o", "a file name", &output};
  std::vector<std::string_view> inputs;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // An empty argument counts as an input; testing for it first also keeps front() from being
    // called on an empty view.
    if (options_ended || arg == "-" || arg.empty() || arg.front() != '-') {
      inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == kHelp || arg == "-h") {
      parsed.help = true;
      continue;
    }
    if (arg == kVersion) {
      parsed.version = true;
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
        // The next argument is taken whatever it looks like, so "-o --help" names a file "--help".
        // Advancing `i` keeps it from being parsed again.
        value = args[++i];
      }
      if (option->take) {
        if (!option->take(*value, error)) return false;
      } else {
        // A stored value is therefore never empty. When an option is repeated, the last value
        // replaces the earlier ones.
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
      error = UnknownOption(arg, syntax);
      return false;
    }
  }
  if (output) parsed.output = *output;
  // Reached only if every argument was accepted: "--help" followed by an unknown option is still
  // refused, but a missing input is not.
  if (parsed.help || parsed.version) return true;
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
  // Attached values are off and there is no joint check here, so a value must be the argument
  // after its option.
  return ParseArguments(args, CommandSyntax{flags, values, false, nullptr},
                        parsed, error);
}

}  // namespace peltrix::tools
