/*
 * Turns the command line of the packer into a run that reads an alignment and produces a save
 * file. ParsePackArguments fills a PackArguments, with ParseColumns checking the window, and
 * RunPack hands its values to a PackReader and passes that to tools::RunCommand. The reader feeds
 * the input pieces to its FastaReader and does the remaining work in Finish, where the complete
 * records are available. The window goes to the FastaReader, while the other switches act on the
 * finished records.
 */
#include "pack/pack_command.h"

#include <charconv>
#include <vector>

#include "common/command.h"
#include "common/command_line.h"
#include "common/counted.h"
#include "pack/fasta.h"
#include "pack/save_file_writer.h"

namespace peltrix::pack {
namespace {

constexpr std::string_view kProgram = "peltrix-pack";

// Reads the FASTA input as it comes and packs it at the end.
class PackReader : public tools::InputReader {
 public:
  PackReader(const FastaReadOptions& read_options, const PackOptions& options)
      : fasta_(read_options), options_(options) {}

  bool Take(std::string_view piece, Problem& problem) override {
    return fasta_.Take(piece, problem);
  }

  // Runs the steps in the order they depend on: the records are checked, then translated, then
  // encoded. A refused input returns before `outputs` is touched.
  bool Finish(tools::Outputs& outputs, Problem& problem) override {
    std::vector<FastaRecord> records;
    // The short circuit keeps CheckAlignment from judging a half-read input and replacing the
    // reader's reason with its own.
    if (!fasta_.Finish(records, problem) ||
        !CheckAlignment(records, options_, problem)) {
      return false;
    }
    const std::size_t uracils = TranslateBases(records, options_);
    // TranslateBases counts U whether or not it replaces it, so with --rna the count can be above
    // 0 and there is nothing to warn of. The warning does not keep the save file from being
    // encoded.
    if (uracils > 0 && !options_.rna) {
      outputs.warnings.push_back(
          "the sequences hold U at " + tools::Counted(uracils, "position") +
          "; peltrix counts U against T as a transversion: give "
          "--rna to read U as T");
    }
    outputs.main = EncodeSaveFile(records);
    return true;
  }

 private:
  FastaReader fasta_;
  PackOptions options_;
};

// Takes decimal digits and nothing else: from_chars must use up the whole text, so "12x" fails, as
// do 0 and a number too large for size_t. `value` may have been changed even when the result is
// false.
bool ParsePositive(std::string_view text, std::size_t& value) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value > 0;
}

}  // namespace

// The limits are put in from the constants in pack_limits.h and follow a change there. The option
// list is plain text and has to be kept in step with ParsePackArguments by hand, as do the line
// breaks when a number grows longer.
std::string PackHelp() {
  const std::string name_bytes = std::to_string(kMaxNameBytes);
  const std::string positions = std::to_string(kMaxPositions);
  return std::string(
             "Usage: peltrix-pack [--cut-names] [--rna] [--missing-as-gap]\n"
             "                    [--columns FROM-TO] [-o FILE] INPUT\n") +
         "\n"
         "Reads the aligned FASTA file INPUT (\"-\" reads standard input) "
         "and\n"
         "writes a save file that peltrix loads: one record of kind N for\n"
         "each sequence, in file order, named by its header line.\n"
         "\n"
         "  -o FILE            write the save file to FILE (default: "
         "standard\n"
         "                     output, which must not be a terminal)\n"
         "  --cut-names        cut names longer than " +
         name_bytes + " bytes to " + name_bytes +
         " bytes\n"
         "                     instead of refusing them\n"
         "  --rna              read U as T (and u as t)\n"
         "  --missing-as-gap   write N, ? and the ambiguity codes R Y S W K "
         "M\n"
         "                     B D H V (either case) as '-'\n"
         "  --columns FROM-TO  pack only the columns FROM to TO (counted "
         "from\n"
         "                     1, both included) of a longer alignment\n"
         "  -h, --help         show this help and exit\n"
         "  --version          show the version and exit\n"
         "\n"
         "peltrix compares one position less than each record stores, so\n"
         "every record gets one extra trailing character, a hyphen '-',\n"
         "behind its last position: the whole alignment is compared, and "
         "the\n"
         "extra hyphen is never read.\n"
         "\n"
         "peltrix knows A, C, G and T (either case); it counts any other\n"
         "character as a transversion against a base, unless it is the gap\n"
         "character that peltrix asks for when it starts (\"What is the gap\n"
         "character?\"). --missing-as-gap writes '-', so answer - there; N,\n"
         "? and the ambiguity codes are then left out like gaps. U is not T\n"
         "to peltrix: when the sequences hold U without --rna, a warning\n"
         "says so.\n"
         "\n"
         "A sequence line holds letters and the characters - . ? ~ * only;\n"
         "blanks and tabs in it are passed over. The input is refused, and "
         "no\n"
         "output file is written, when it is not such a FASTA file, holds "
         "more\n"
         "than " +
         std::to_string(kMaxSequences) +
         " sequences, an empty sequence, a sequence longer than " + positions +
         "\n"
         "positions (with --columns: a window wider than that, or beyond "
         "the\n"
         "sequences), sequences of unequal length, an empty name, a name\n"
         "used twice, or a name longer than " +
         name_bytes +
         " bytes (without --cut-names).\n"
         "A header's name is the text after '>', without blanks at either\n"
         "end. Reading stops as soon as the input cannot be valid: header\n"
         "lines are read up to " +
         std::to_string(kMaxHeaderLineBytes) + " bytes, sequences up to " +
         positions +
         " positions\n"
         "(with --columns up to " +
         std::to_string(kMaxAlignmentPositions) + ").\n" +
         "\n"
         "-o FILE replaces a regular file, or writes through a symbolic "
         "link\n"
         "to the file it leads to; a directory, FIFO, device or socket is\n"
         "refused.\n"
         "\n"
         "Exit status: 0 when the save file was written, 1 when the input "
         "was\n"
         "refused or the output failed, 2 for a wrong command line.\n";
}

bool ParseColumns(std::string_view text, ColumnWindow& window,
                  std::string& error) {
  // The first '-' splits the text, and a second one ends up in the TO part, where ParsePositive
  // refuses it: "5--9" leaves "-9".
  const std::size_t dash = text.find('-');
  std::size_t first = 0;
  std::size_t last = 0;
  if (dash == std::string_view::npos ||
      !ParsePositive(text.substr(0, dash), first) ||
      !ParsePositive(text.substr(dash + 1), last)) {
    error =
        "--columns needs FROM-TO, two column numbers counted from 1 "
        "(such as 1-900), found \"" +
        std::string(text) + "\"";
    return false;
  }
  // Equal ends pass and give a window of one column.
  if (first > last) {
    error = "--columns " + std::string(text) + ": FROM is after TO";
    return false;
  }
  if (last > kMaxAlignmentPositions) {
    error = "--columns " + std::string(text) + ": TO is beyond " +
            std::to_string(kMaxAlignmentPositions) +
            ", the longest sequence read";
    return false;
  }
  // Both ends are included, hence the 1: 101-1000 is 900 columns wide. The subtraction cannot
  // wrap, since FROM after TO was refused above.
  if (last - first + 1 > kMaxPositions) {
    error = WithAnySizeHint("--columns " + std::string(text) + " is " +
                            std::to_string(last - first + 1) +
                            " columns wide; peltrix compares at most " +
                            std::to_string(kMaxPositions));
    return false;
  }
  // Written only when the checks have passed; on failure the caller's window is unchanged.
  window = {first, last};
  return true;
}

bool ParsePackArguments(std::span<const std::string_view> args,
                        PackArguments& parsed, std::string& error) {
  // Nothing from an earlier use of `parsed` may remain. The reset has to come before the parsing,
  // because `flags` points into `parsed` and a later reset would wipe the switches that were
  // found.
  parsed = PackArguments{};
  const tools::Flag flags[] = {{"--cut-names", &parsed.cut_names},
                               {"--rna", &parsed.rna},
                               {"--missing-as-gap", &parsed.missing_as_gap}};
  // Optional, so that an absent --columns, which means no window, differs from an empty value,
  // which ParseColumns refuses.
  std::optional<std::string> columns;
  const tools::ValueOption values[] = {{"--columns", "FROM-TO", &columns}};
  tools::CommandLine line;
  if (!tools::ParseCommandLine(args, flags, line, error, values)) return false;
  parsed.input = line.input;
  parsed.output = line.output;
  parsed.help = line.help;
  parsed.version = line.version;
  if (columns) {
    ColumnWindow window;
    if (!ParseColumns(*columns, window, error)) return false;
    parsed.columns = window;
  }
  return true;
}

int RunPack(const PackArguments& arguments) {
  // The values are matched to fields by position, and the three switches are all bool, so swapping
  // two of them would still compile.
  PackReader reader({arguments.columns}, {arguments.cut_names, arguments.rna,
                                          arguments.missing_as_gap});
  // `command` holds only a pointer to `reader`, which therefore has to live until RunCommand
  // returns.
  const tools::Command command{
      kProgram,
      PackHelp(),
      "will not write a save file to a terminal; give -o FILE",
      &reader,
      {}};
  return tools::RunCommand(command, {arguments.input, arguments.output,
                                     arguments.help, arguments.version});
}

}  // namespace peltrix::pack
