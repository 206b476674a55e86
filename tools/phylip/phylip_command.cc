#include "phylip_command.h"

#include "command.h"
#include "command_line.h"
#include "mat_file.h"

namespace peltrix::phylip {
std::string PhylipHelp() {
  return "Usage: peltrix-phylip [--lower] [--relaxed-names] [-o FILE] INPUT\n"
         "\n"
         "Reads the lower-triangle matrix file INPUT (the .mat file that\n"
         "peltrix writes; \"-\" reads standard input) and writes the same\n"
         "distances as a PHYLIP distance matrix, for tree programs such as\n"
         "neighbor and fitch.\n"
         "\n"
         "  -o FILE          write the matrix to FILE (default: standard\n"
         "                   output)\n"
         "  --lower          write the lower triangle instead of the square\n"
         "                   matrix (the tree programs' option L)\n"
         "  --relaxed-names  write each name whole instead of cutting or\n"
         "                   padding it to 10 characters\n"
         "  --help           show this help and exit\n"
         "\n"
         "Names are cut to 10 characters unless --relaxed-names is given;\n"
         "two names that become equal are refused. Relaxed names must not\n"
         "be empty or hold a blank. A distance of NAN (a pair without any\n"
         "compared site) is refused, naming the pair.\n"
         "\n"
         "Exit status: 0 when the matrix was written, 1 when the input was\n"
         "refused or the output failed, 2 for a wrong command line.\n";
}

bool ParsePhylipArguments(std::span<const std::string_view> args,
                          PhylipArguments& parsed, std::string& error) {
  parsed = PhylipArguments{};
  const tools::Flag flags[] = {
      {"--lower", &parsed.options.lower_triangle},
      {"--relaxed-names", &parsed.options.relaxed_names}};
  tools::CommandLine line;
  const bool ok = tools::ParseCommandLine(args, flags, line, error);
  parsed.input = line.input;
  parsed.output = line.output;
  parsed.help = line.help;
  return ok;
}

int RunPhylip(const PhylipArguments& arguments) {
  const PhylipOptions& options = arguments.options;
  const tools::Command command{
      "peltrix-phylip", PhylipHelp(), "",
      [&options](std::string_view text, std::string& phylip, Problem& problem) {
        MatFile mat;
        return ParseMatFile(text, mat, problem) &&
               FormatPhylip(mat, options, phylip, problem);
      }};
  return tools::RunCommand(command,
                           {arguments.input, arguments.output, arguments.help});
}

}  // namespace peltrix::phylip
