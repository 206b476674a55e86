#ifndef PELTRIX_TOOLS_COMMON_TESTS_RUN_COMMAND_H_
#define PELTRIX_TOOLS_COMMON_TESTS_RUN_COMMAND_H_

#include <initializer_list>
#include <string>

// Defined when the tests and the commands are built with AddressSanitizer,
// which reserves far more address space for itself than a `ulimit -v`
// limit of a test leaves.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELTRIX_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PELTRIX_UNDER_ASAN 1
#endif
#include <string_view>

namespace peltrix::tools::testing {

struct CommandResult {
  int exit_code = -1;  // -1 when the command did not exit normally
  std::string out;     // its standard output
  std::string err;     // its standard error
  // The largest resident size, in KiB, of the shell or of any process it
  // waited for: the peak memory of the command run.
  long peak_kib = 0;
};

// Runs `command` with /bin/sh in `directory`, its standard output and
// standard error caught in files there (stdout.txt, stderr.txt).
CommandResult RunInDirectory(const std::string& directory,
                             const std::string& command);

// The words joined with blanks, as one command.
std::string JoinedWords(std::initializer_list<std::string_view> words);

// `text` in single quotes for the shell.
std::string ShellQuoted(const std::string& text);

}  // namespace peltrix::tools::testing

#endif  // PELTRIX_TOOLS_COMMON_TESTS_RUN_COMMAND_H_
