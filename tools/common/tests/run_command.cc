#include "run_command.h"

#include <sys/wait.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace peltrix::tools::testing {

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string JoinedWords(std::initializer_list<std::string_view> words) {
  std::string command;
  for (const std::string_view word : words) {
    if (!command.empty()) command += ' ';
    command += word;
  }
  return command;
}

CommandResult RunInDirectory(const std::string& directory,
                             const std::string& command) {
  const std::string line = "cd " + ShellQuoted(directory) + " && { " + command +
                           "; } >stdout.txt 2>stderr.txt";
  const int status = std::system(line.c_str());
  CommandResult result;
  if (status != -1 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = peltrix::testing::ReadFileBytes(directory + "/stdout.txt");
  result.err = peltrix::testing::ReadFileBytes(directory + "/stderr.txt");
  return result;
}

}  // namespace peltrix::tools::testing
