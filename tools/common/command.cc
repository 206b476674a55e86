#include "command.h"

#include <unistd.h>

#include <cstdio>

#include "tool_files.h"

namespace peltrix::tools {

void Complain(std::string_view program, std::string_view message) {
  (void)std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()),
                     program.data(), static_cast<int>(message.size()),
                     message.data());
}

int RefuseCommandLine(std::string_view program, std::string_view error) {
  Complain(program, std::string(error) + "\nTry '" + std::string(program) +
                        " --help' for more information.");
  return kUsage;
}

int RunCommand(const Command& command, const CommandLine& line) {
  if (line.help) {
    return WriteAll(STDOUT_FILENO, command.help) ? kRefused : kSucceeded;
  }
  if (!command.terminal_refusal.empty() && line.output.empty() &&
      IsTerminal(STDOUT_FILENO)) {
    Complain(command.program, command.terminal_refusal);
    return kUsage;
  }

  std::string input;
  if (Failure failure = ReadWholeInput(line.input, input)) {
    Complain(command.program, *failure);
    return kRefused;
  }
  std::string output;
  Problem problem;
  if (!command.transform(input, output, problem)) {
    std::string where = line.input == "-" ? "standard input" : line.input;
    if (problem.line > 0) where += ":" + std::to_string(problem.line);
    Complain(command.program, where + ": " + problem.reason);
    return kRefused;
  }

  const Failure failure = line.output.empty()
                              ? WriteAll(STDOUT_FILENO, output)
                              : WriteFileAtomically(line.output, output);
  if (failure) {
    Complain(command.program, *failure);
    return kRefused;
  }
  return kSucceeded;
}

}  // namespace peltrix::tools
