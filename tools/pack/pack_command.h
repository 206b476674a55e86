#ifndef PELTRIX_TOOLS_PACK_PACK_COMMAND_H_
#define PELTRIX_TOOLS_PACK_PACK_COMMAND_H_

#include <span>
#include <string>
#include <string_view>

// The peltrix-pack command: an aligned FASTA file in, a save file out.
namespace peltrix::pack {

// Exit codes.
inline constexpr int kPackSucceeded = 0;
inline constexpr int kPackRefused = 1;  // the input or the output failed
inline constexpr int kPackUsage = 2;    // a wrong command line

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

// Runs the command; messages go to standard error. Nothing is written to
// the output unless the whole input was accepted.
int RunPack(const PackArguments& arguments);

}  // namespace peltrix::pack

#endif  // PELTRIX_TOOLS_PACK_PACK_COMMAND_H_
