/*
 * Turns the command line into a PhylipArguments and runs the conversion it asks for.
 * ParsePhylipArguments checks the options and how they combine; RunPhylip hands tools::RunCommand
 * a reader whose callback parses the text, formats the matrix and, if asked, adds the names table.
 * A refusal travels back as false with the error or Problem filled in, and the callback then
 * returns before any table is built.
 */
#include "phylip/phylip_command.h"

#include "common/command.h"
#include "common/command_line.h"
#include "phylip/mat_file.h"

namespace peltrix::phylip {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits, optionally with a point and more digits: what a tree program
// reads as a distance.
bool IsPlainNumber(std::string_view text) {
  // For "9.999" the first loop stops at i = 1, decimals becomes 2 and the second loop ends at i =
  // 5, the size, so the text is accepted.
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  // Demanding a digit first refuses the empty text, ".5" and any sign.
  if (i == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  // decimals is the index just after the point: "5." ends with i equal to it and is refused, while
  // "1.2.3" stops at the second point, short of the end.
  const std::size_t decimals = ++i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i == text.size() && i > decimals;
}

}  // namespace

// The limits are spliced in from the constants and MaxMatFileBytes, which RunPhylip also gives its
// reader, so they follow a change there; the option names are plain text and have to be kept in
// step with ParsePhylipArguments by hand.
std::string PhylipHelp() {
  return "Usage: peltrix-phylip [--lower] [--relaxed-names | --number-names\n"
         "                      [--names-table FILE]] [--saturated VALUE]\n"
         "                      [-o FILE] INPUT\n"
         "\n"
         "Reads the lower-triangle matrix file INPUT (the .mat file that\n"
         "peltrix writes; \"-\" reads standard input) and writes the same\n"
         "distances as a PHYLIP distance matrix, for tree programs such as\n"
         "neighbor and fitch.\n"
         "\n"
         "  -o FILE             write the matrix to FILE (default: standard\n"
         "                      output)\n"
         "  --lower             write the lower triangle instead of the\n"
         "                      square matrix (the tree programs' option L)\n"
         "  --relaxed-names     write each name whole instead of cutting or\n"
         "                      padding it to 10 characters\n"
         "  --number-names      write the names S01, S02, ... (the number of\n"
         "                      each sequence in the file) instead\n"
         "  --names-table FILE  with --number-names, write the table of the\n"
         "                      numbered names to FILE: S01, a tab and the\n"
         "                      full name, one line for each sequence\n"
         "  --saturated VALUE   write VALUE (a number such as 5 or 9.999) for\n"
         "                      a saturated pair instead of refusing it\n"
         "  -h, --help          show this help and exit\n"
         "  --version           show the version and exit\n"
         "\n"
         "Names are cut to 10 characters unless --relaxed-names or\n"
         "--number-names is given; two names that become equal are refused.\n"
         "PHYLIP's own programs (neighbor, fitch, kitsch) read names of\n"
         "exactly 10 characters: give them the default names or\n"
         "--number-names, never --relaxed-names (neighbor and fitch stop\n"
         "with an error, kitsch misreads the distances). Relaxed names are\n"
         "read, up to the first blank, by quicktree and clearcut, for\n"
         "example. Relaxed names must not be empty or hold a blank.\n"
         "\n"
         "A distance of NAN (a pair without any compared site) is refused,\n"
         "naming the pair, and so is 200.000, which peltrix writes for a\n"
         "saturated pair (too different for the estimate), unless\n"
         "--saturated gives the value to write in its place.\n"
         "\n"
         "The input is refused when it cannot be a matrix file of peltrix:\n"
         "more than " +
         std::to_string(kMaxMatSequences) + " sequences, a name of more than " +
         std::to_string(kMaxMatNameBytes) + " bytes.\nReading stops past " +
         std::to_string(MaxMatFileBytes()) +
         " bytes, more than any such file holds.\n"
         "\n"
         "-o FILE and --names-table FILE replace a regular file, or write\n"
         "through a symbolic link to the file it leads to; a directory,\n"
         "FIFO, device or socket is refused.\n"
         "\n"
         "Exit status: 0 when the matrix was written, 1 when the input was\n"
         "refused or the output failed, 2 for a wrong command line.\n";
}

bool ParsePhylipArguments(std::span<const std::string_view> args,
                          PhylipArguments& parsed, std::string& error) {
  // This must come before ParseCommandLine, which gets pointers into parsed.options; a later reset
  // would wipe out the flags it set.
  parsed = PhylipArguments{};
  const tools::Flag flags[] = {
      {"--lower", &parsed.options.lower_triangle},
      {"--relaxed-names", &parsed.options.relaxed_names},
      {"--number-names", &parsed.options.number_names}};
  // The optional records whether the option was given at all, which the plain string in
  // PhylipArguments cannot tell.
  std::optional<std::string> names_table;
  const tools::ValueOption values[] = {
      {"--names-table", "a file name", &names_table},
      {"--saturated", "a VALUE", &parsed.options.saturated}};
  tools::CommandLine line;
  if (!tools::ParseCommandLine(args, flags, line, error, values)) return false;
  parsed.input = line.input;
  parsed.output = line.output;
  parsed.help = line.help;
  parsed.version = line.version;
  // The table explains numbered names, so without --number-names it would list names that the
  // matrix does not use.
  if (names_table) {
    if (!parsed.options.number_names) {
      error = "--names-table needs --number-names";
      return false;
    }
    parsed.names_table = *names_table;
  }
  // MakeNameFields looks at number_names first and returns, so without this check --relaxed-names
  // would be ignored silently.
  if (parsed.options.relaxed_names && parsed.options.number_names) {
    error = "--relaxed-names and --number-names exclude each other";
    return false;
  }
  // Seven characters leave one blank in the 8 columns that FormatPhylip gives a distance; an
  // 8-character value such as 1234.567 would run into the field before it.
  if (const auto& value = parsed.options.saturated;
      value && (value->size() >= 8 || !IsPlainNumber(*value))) {
    error =
        "--saturated needs a number of at most 7 characters such as 5 or "
        "9.999, found \"" +
        *value + "\"";
    return false;
  }
  return true;
}

int RunPhylip(const PhylipArguments& arguments) {
  const PhylipOptions& options = arguments.options;
  const bool table = !arguments.names_table.empty();
  // The callback holds options by reference; they belong to `arguments`, which stays alive until
  // RunCommand has returned.
  tools::WholeInputReader reader(
      MaxMatFileBytes(),
      "the most a matrix file of " + std::to_string(kMaxMatSequences) +
          " sequences takes",
      [&options, table](std::string_view text, tools::Outputs& outputs,
                        Problem& problem) {
        MatFile mat;
        // The order matters: FormatPhylip relies on the row shapes that a successful parse
        // guarantees. Whichever of the two fails has set `problem`.
        if (!ParseMatFile(text, mat, problem) ||
            !FormatPhylip(mat, options, outputs.main, problem)) {
          return false;
        }
        if (table) outputs.further.push_back(NamesTable(mat.names));
        return true;
      });
  // The command keeps the address of `reader`, so the reader must outlive the RunCommand call.
  tools::Command command{"peltrix-phylip", PhylipHelp(), "", &reader, {}};
  // The same `table` flag decides here and in the callback, so one further file name goes with one
  // further text.
  if (table) command.further_files.push_back(arguments.names_table);
  return tools::RunCommand(command, {arguments.input, arguments.output,
                                     arguments.help, arguments.version});
}

}  // namespace peltrix::phylip
