/*
 * Answers a command line that carries arguments before any dialogue starts. The optional it gives
 * back steers the caller: empty means go on, a number is the exit code to end with. Messages go
 * straight to a file descriptor through one helper, which reports whether the whole text got out.
 */
#include "control/arguments.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "store/sequence_table.h"

namespace peltrix::control {
namespace {

constexpr std::string_view kUsage =
    "Usage: peltrix [--help | --version]\n"
    "\n"
    "Compares up to 21 aligned nucleotide sequences from an AVIK save file\n"
    "(peltrix-pack makes one from FASTA) pair by pair, and reports the\n"
    "percentage difference and Kimura's two-parameter distances with their\n"
    "standard errors, a lower-triangle distance table and, on request, the\n"
    "matrix files NAME.mat and NAME.ut for tree programs.\n"
    "\n"
    "Every choice is an answer to a prompt. When standard input is a\n"
    "terminal the answers are typed there; otherwise they are read from\n"
    "standard input and the screen goes to standard output, so a script can\n"
    "drive it:\n"
    "\n"
    "  peltrix < answers > screen.txt\n"
    "\n"
    "More in the manual page (man peltrix) and the README.\n";

constexpr int kUsageExitCode = 2;

// True when every byte of `bytes` reached `fd`.
bool WroteWhole(int fd, std::string_view bytes) {
  // A write may take only part of the text: if 10 of 25 bytes went out, the next call offers the
  // other 15.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal interrupted the call before any byte was written, so repeating it duplicates
    // nothing.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<int> HandleArguments(int argc, const char* const* argv) {
  if (argc <= 1) return std::nullopt;
  const std::string_view argument = argv[1];
  if (argc == 2 && argument == "--help") {
    return WroteWhole(STDOUT_FILENO, kUsage) ? 0 : 1;
  }
  // Past this test, "--help" or "--version" in argv[1] means argc is at least 3, so argv[2] below
  // exists.
  if (argc == 2 && argument == "--version") {
    return WroteWhole(STDOUT_FILENO, "peltrix " PELTRIX_VERSION "\n") ? 0 : 1;
  }
  // The first argument that is not understood; a second one after --help
  // or --version is as wrong as any other.
  const std::string_view wrong =
      argument == "--help" || argument == "--version" ? argv[2] : argument;
  (void)WroteWhole(STDERR_FILENO, "peltrix: unknown argument '" +
                                      store::PrintableName(wrong) +
                                      "'; see 'peltrix --help'\n");
  // A failed write of the error line leaves this code unchanged.
  return kUsageExitCode;
}

}  // namespace peltrix::control
