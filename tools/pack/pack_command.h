#ifndef PELTRIX_TOOLS_PACK_PACK_COMMAND_H_
#define PELTRIX_TOOLS_PACK_PACK_COMMAND_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/command.h"
#include "pack/fasta.h"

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
  bool rna = false;
  bool missing_as_gap = false;
  std::optional<ColumnWindow> columns;
  bool help = false;
  bool version = false;
};

// The text of --help.
std::string PackHelp();

// Reads the value of --columns, "FROM-TO": 1 <= FROM <= TO, at most
// kMaxPositions columns, TO at most kMaxAlignmentPositions. False, with
// `error` set, for anything else.
bool ParseColumns(std::string_view text, ColumnWindow& window,
                  std::string& error);

// Parses the arguments after the program name: --help, --cut-names, --rna,
// --missing-as-gap, "--columns FROM-TO", "-o FILE", "--" and exactly one
// input. False, with `error` set, for an unknown option, an option without
// its value, a wrong --columns, or not exactly one input (unless --help
// was given).
bool ParsePackArguments(std::span<const std::string_view> args,
                        PackArguments& parsed, std::string& error);

// Runs the command through tools::RunCommand; messages go to standard
// error. Nothing is written to the output unless the whole input was
// accepted.
int RunPack(const PackArguments& arguments);

}  // namespace peltrix::pack

#endif  // PELTRIX_TOOLS_PACK_PACK_COMMAND_H_
