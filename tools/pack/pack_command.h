#ifndef PELTRIX_TOOLS_PACK_PACK_COMMAND_H_
#define PELTRIX_TOOLS_PACK_PACK_COMMAND_H_

#include <span>
#include <string>
#include <string_view>

#include "command.h"

// The peltrix-pack command: an aligned FASTA file in, a save file out.
namespace peltrix::pack {

// Exit codes.
inline constexpr int kPackSucceeded = tools::kSucceeded;
inline constexpr int kPackRefused = tools::kRefused;
inline constexpr int kPackUsage = tools::kUsage;

struct PackArguments {
  std::string input;   // a file name, or "-" for standard input
  std::string output;  // empty: standard output
  bool cut_names = false;
  bool help = false;
};

// The text of --help.
std::string PackHelp();

// Parses the arguments after the program name: --help, --cut-names,
// "-o FILE", "--" and exactly one input. False, with `error` set, for an
// unknown option, "-o" without a file, or not exactly one input (unless
// --help was given).
bool ParsePackArguments(std::span<const std::string_view> args,
                        PackArguments& parsed, std::string& error);

// Runs the command through tools::RunCommand; messages go to standard
// error. Nothing is written to the output unless the whole input was
// accepted.
int RunPack(const PackArguments& arguments);

}  // namespace peltrix::pack

#endif  // PELTRIX_TOOLS_PACK_PACK_COMMAND_H_
