/*
 * Runs a shell command in a given directory for the tests and gathers its exit code, output and
 * peak memory. The output passes through two files in that directory, which are read back once the
 * shell has ended, so a large output cannot block the command as a full pipe would.
 */
#include "run_command.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/temp_dir.h"

namespace peltrix::tools::testing {

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
      // added and the quoting opened again: it's becomes 'it'\''s'.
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
  // The redirections apply to the whole group in braces and take effect after the cd, which puts
  // the two files in `directory`.
  const std::string line = "cd " + ShellQuoted(directory) + " && { " + command +
                           "; } >stdout.txt 2>stderr.txt";
  CommandResult result;
  // The shell is waited for with wait4, whose figures for it take in those
  // of every process it waited for in turn.
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit does not flush the stdio buffers copied from the
    // parent, whose pending text would otherwise appear twice.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t waited = -1;
  if (child > 0) {
    do {
      waited = wait4(child, &status, 0, &usage);
    } while (waited == -1 && errno == EINTR);
  }
  // After a signal or a failed fork, exit_code keeps its initial -1.
  if (waited == child && WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  if (waited == child) result.peak_kib = usage.ru_maxrss;
  result.out = peltrix::testing::ReadFileBytes(directory + "/stdout.txt");
  result.err = peltrix::testing::ReadFileBytes(directory + "/stderr.txt");
  return result;
}

}  // namespace peltrix::tools::testing
