#include "pack_command.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "command_line.h"
#include "fasta.h"
#include "save_file_writer.h"
#include "tool_files.h"

namespace peltrix::pack {
namespace {

constexpr std::string_view kProgram = "peltrix-pack";

void Complain(const std::string& message) {
  (void)std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(kProgram.size()),
                     kProgram.data(), message.c_str());
}

}  // namespace

std::string PackHelp() {
  std::string help =
      "Usage: peltrix-pack [--cut-names] [-o FILE] INPUT\n"
      "\n"
      "Reads the aligned FASTA file INPUT (\"-\" reads standard input) and\n"
      "writes a save file that peltrix loads: one record of kind N for\n"
      "each sequence, in file order, named by its header line.\n"
      "\n"
      "  -o FILE      write the save file to FILE (default: standard\n"
      "               output, which must not be a terminal)\n"
      "  --cut-names  cut names longer than 64 bytes to 64 bytes instead\n"
      "               of refusing them\n"
      "  --help       show this help and exit\n"
      "\n"
      "peltrix compares one position less than each record stores, so\n"
      "every record gets one extra trailing character, a hyphen '-',\n"
      "behind its last position: the whole alignment is compared, and the\n"
      "extra hyphen is never read.\n"
      "\n"
      "The input is refused, and no output file is written, when it is not\n"
      "a FASTA file, holds more than 21 sequences, an empty sequence, a\n"
      "sequence longer than 17999 positions, sequences of unequal length,\n"
      "or a name longer than 64 bytes (without --cut-names). A header's\n"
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
  if (arguments.help) {
    return tools::WriteAll(STDOUT_FILENO, PackHelp()) ? kPackRefused
                                                      : kPackSucceeded;
  }
  if (arguments.output.empty() && tools::IsTerminal(STDOUT_FILENO)) {
    Complain("will not write a save file to a terminal; give -o FILE");
    return kPackUsage;
  }

  std::string text;
  if (tools::Failure failure = tools::ReadWholeInput(arguments.input, text)) {
    Complain(*failure);
    return kPackRefused;
  }
  const std::string shown =
      arguments.input == "-" ? "standard input" : arguments.input;
  std::vector<FastaRecord> records;
  Problem problem;
  const PackOptions options{arguments.cut_names};
  if (!ParseFasta(text, records, problem) ||
      !CheckAlignment(records, options, problem)) {
    std::string where = shown;
    if (problem.line > 0) where += ":" + std::to_string(problem.line);
    Complain(where + ": " + problem.reason);
    return kPackRefused;
  }

  const std::string bytes = EncodeSaveFile(records);
  tools::Failure failure =
      arguments.output.empty()
          ? tools::WriteAll(STDOUT_FILENO, bytes)
          : tools::WriteFileAtomically(arguments.output, bytes);
  if (failure) {
    Complain(*failure);
    return kPackRefused;
  }
  return kPackSucceeded;
}

}  // namespace peltrix::pack
