#include "pack_command.h"

#include <vector>

#include "command.h"
#include "command_line.h"
#include "fasta.h"
#include "save_file_writer.h"

namespace peltrix::pack {
namespace {

constexpr std::string_view kProgram = "peltrix-pack";

}  // namespace

std::string PackHelp() {
  const std::string name_bytes = std::to_string(kMaxNameBytes);
  std::string help =
      std::string("Usage: peltrix-pack [--cut-names] [-o FILE] INPUT\n") +
      "\n"
      "Reads the aligned FASTA file INPUT (\"-\" reads standard input) and\n"
      "writes a save file that peltrix loads: one record of kind N for\n"
      "each sequence, in file order, named by its header line.\n"
      "\n"
      "  -o FILE      write the save file to FILE (default: standard\n"
      "               output, which must not be a terminal)\n"
      "  --cut-names  cut names longer than " +
      name_bytes + " bytes to " + name_bytes +
      " bytes instead\n"
      "               of refusing them\n"
      "  --help       show this help and exit\n"
      "\n"
      "peltrix compares one position less than each record stores, so\n"
      "every record gets one extra trailing character, a hyphen '-',\n"
      "behind its last position: the whole alignment is compared, and the\n"
      "extra hyphen is never read.\n"
      "\n"
      "The input is refused, and no output file is written, when it is not\n"
      "a FASTA file, holds more than " +
      std::to_string(kMaxSequences) +
      " sequences, an empty sequence, a\n"
      "sequence longer than " +
      std::to_string(kMaxPositions) +
      " positions, sequences of unequal length,\n"
      "or a name longer than " +
      name_bytes +
      " bytes (without --cut-names). A header's\n"
      "name is the text after '>', without blanks at either end.\n"
      "\n"
      "Exit status: 0 when the save file was written, 1 when the input was\n"
      "refused or the output failed, 2 for a wrong command line.\n";
  return help;
}

bool ParsePackArguments(std::span<const std::string_view> args,
                        PackArguments& parsed, std::string& error) {
  parsed = PackArguments{};
  const tools::Flag flags[] = {{"--cut-names", &parsed.cut_names}};
  tools::CommandLine line;
  const bool ok = tools::ParseCommandLine(args, flags, line, error);
  parsed.input = line.input;
  parsed.output = line.output;
  parsed.help = line.help;
  return ok;
}

int RunPack(const PackArguments& arguments) {
  const PackOptions options{arguments.cut_names};
  const tools::Command command{
      kProgram, PackHelp(),
      "will not write a save file to a terminal; give -o FILE",
      [&options](std::string_view text, std::string& bytes, Problem& problem) {
        std::vector<FastaRecord> records;
        if (!ParseFasta(text, records, problem) ||
            !CheckAlignment(records, options, problem))
          return false;
        bytes = EncodeSaveFile(records);
        return true;
      }};
  return tools::RunCommand(command,
                           {arguments.input, arguments.output, arguments.help});
}

}  // namespace peltrix::pack
