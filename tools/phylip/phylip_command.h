#ifndef PELTRIX_TOOLS_PHYLIP_PHYLIP_COMMAND_H_
#define PELTRIX_TOOLS_PHYLIP_PHYLIP_COMMAND_H_

#include <span>
#include <string>
#include <string_view>

#include "common/command.h"
#include "phylip/phylip_matrix.h"

// The peltrix-phylip command: a matrix file of peltrix in, a PHYLIP
// distance matrix out.
namespace peltrix::phylip {

// Exit codes.
inline constexpr int kPhylipSucceeded = tools::kSucceeded;
inline constexpr int kPhylipRefused = tools::kRefused;
inline constexpr int kPhylipUsage = tools::kUsage;

struct PhylipArguments {
  std::string input;        // a file name, or "-" for standard input
  std::string output;       // empty: standard output
  std::string names_table;  // empty: none is written
  PhylipOptions options;
  bool help = false;
  bool version = false;
};

// The text of --help.
std::string PhylipHelp();

// Parses the arguments after the program name: --help, --lower,
// --relaxed-names, --number-names, "--names-table FILE", "--saturated
// VALUE", "-o FILE", "--" and exactly one input. False, with `error` set,
// for an unknown option, an option without its value, --names-table
// without --number-names, a VALUE that is not a number of at most 7
// characters such as 5 or 9.999, or not exactly one input (unless --help
// was given).
bool ParsePhylipArguments(std::span<const std::string_view> args,
                          PhylipArguments& parsed, std::string& error);

// Runs the command through tools::RunCommand; messages go to standard
// error. Nothing is written to the outputs unless the whole input was
// accepted.
int RunPhylip(const PhylipArguments& arguments);

}  // namespace peltrix::phylip

#endif  // PELTRIX_TOOLS_PHYLIP_PHYLIP_COMMAND_H_
