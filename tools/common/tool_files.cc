/*
 * Reads a file or standard input in pieces through a callback, and builds reading a whole input on
 * top of that. Failures come back as text for the user.
 */
#include "common/tool_files.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace peltrix::tools {

std::string Explain(std::string_view what, const std::string& path, int error) {
  std::string message(what);
  message += ' ';
  message += path;
  message += ": ";
  message += std::strerror(error);
  return message;
}

Failure ReadInPieces(const std::string& path,
                     const std::function<bool(std::string_view)>& take) {
  const bool from_stdin = path == "-";
  const std::string shown = from_stdin ? "standard input" : path;
  int fd = STDIN_FILENO;
  if (!from_stdin) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Explain("cannot open", shown, errno);
  }
  std::vector<char> piece(65536);
  Failure failure;
  for (;;) {
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0) {
      // A signal interrupted the read before any data came, so it is simply tried again.
      if (errno == EINTR) continue;
      failure = Explain("cannot read", shown, errno);
      break;
    }
    if (got == 0) break;
    // Stopping early at the wish of `take` is not a failure, so the result stays empty.
    if (!take(std::string_view(piece.data(), static_cast<std::size_t>(got)))) {
      break;
    }
  }
  // Standard input was not opened here and stays open. The message has already been made, so close
  // cannot disturb the errno it was built from.
  if (!from_stdin) ::close(fd);
  return failure;
}

Failure ReadWholeInput(const std::string& path, std::string& contents) {
  contents.clear();
  return ReadInPieces(path, [&contents](std::string_view piece) {
    contents += piece;
    return true;
  });
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace peltrix::tools
