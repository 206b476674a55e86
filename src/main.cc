#include <unistd.h>

#include <string>
#include <string_view>

#include "control/main_driver.h"
#include "text/gathered_screen.h"
#include "text/text_output.h"
#include "text/tty_terminal.h"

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

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The argument as it may be shown on a terminal: control bytes as "?".
std::string Printable(std::string_view argument) {
  std::string shown(argument);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string_view argument = argv[1];
    if (argc == 2 && argument == "--help") {
      return WriteAll(STDOUT_FILENO, kUsage) ? 0 : 1;
    }
    if (argc == 2 && argument == "--version") {
      return WriteAll(STDOUT_FILENO, "peltrix " PELTRIX_VERSION "\n") ? 0 : 1;
    }
    // The first argument that is not understood; a second one after --help
    // or --version is as wrong as any other.
    const std::string_view wrong =
        argument == "--help" || argument == "--version" ? argv[2] : argument;
    (void)WriteAll(STDERR_FILENO, "peltrix: unknown argument '" +
                                      Printable(wrong) +
                                      "'; see 'peltrix --help'\n");
    return kUsageExitCode;
  }
  auto terminal = peltrix::text::OpenTerminal();
  using Screen = peltrix::text::GatheredScreen;
  // A terminal shows each line as it ends; a file or a pipe (the screen is
  // then standard output) takes the screen in blocks.
  const bool on_terminal =
      dynamic_cast<peltrix::text::TtyTerminal*>(terminal.get()) != nullptr ||
      ::isatty(STDOUT_FILENO) == 1;
  Screen screen(*terminal,
                on_terminal ? Screen::Mode::kLines : Screen::Mode::kBlocks);
  const int exit_code = peltrix::control::RunProgram(screen);
  peltrix::text::WriteGatheredFiles();
  (void)screen.Flush();
  return exit_code;
}
