#include "tool_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace peltrix::tools {
namespace {

std::string Explain(std::string_view what, const std::string& path, int error) {
  std::string message(what);
  message += ' ';
  message += path;
  message += ": ";
  message += std::strerror(error);
  return message;
}

// The directory part of `path`, "." when it has none.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permissions of the file being replaced, or those of a new file.
mode_t ModeFor(const std::string& path) {
  struct stat existing;
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    return existing.st_mode & 07777;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// 0 when every byte was written, else the errno value.
int WriteAllBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

}  // namespace

Failure ReadWholeInput(const std::string& path, std::string& contents) {
  contents.clear();
  const bool from_stdin = path == "-";
  const std::string shown = from_stdin ? "standard input" : path;
  int fd = STDIN_FILENO;
  if (!from_stdin) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Explain("cannot open", shown, errno);
  }
  char chunk[65536];
  Failure failure;
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      failure = Explain("cannot read", shown, errno);
      break;
    }
    if (got == 0) break;
    contents.append(chunk, static_cast<std::size_t>(got));
  }
  if (!from_stdin) ::close(fd);
  return failure;
}

Failure WriteAll(int fd, std::string_view bytes) {
  if (const int error = WriteAllBytes(fd, bytes)) {
    return std::string("write failed: ") + std::strerror(error);
  }
  return std::nullopt;
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

Failure WriteFileAtomically(const std::string& path, std::string_view bytes) {
  if (path.empty()) return std::string("the output file name is empty");
  const std::string directory = DirectoryOf(path);
  std::string pattern = directory;
  if (pattern.back() != '/') pattern += '/';
  pattern += '.';
  pattern += BaseNameOf(path);
  pattern += ".XXXXXX";
  std::vector<char> temp_name(pattern.begin(), pattern.end());
  temp_name.push_back('\0');

  const int fd = ::mkostemp(temp_name.data(), O_CLOEXEC);
  if (fd < 0) {
    return Explain("cannot write", path, errno);
  }
  const std::string temp(temp_name.data());
  Failure failure;
  if (::fchmod(fd, ModeFor(path)) != 0) {
    failure = Explain("cannot set the permissions of", temp, errno);
  }
  if (!failure) {
    if (const int error = WriteAllBytes(fd, bytes)) {
      failure = Explain("cannot write", path, error);
    }
  }
  if (!failure && ::fsync(fd) != 0) {
    failure = Explain("cannot write", path, errno);
  }
  if (::close(fd) != 0 && !failure) {
    failure = Explain("cannot write", path, errno);
  }
  if (!failure && ::rename(temp.c_str(), path.c_str()) != 0) {
    failure = Explain("cannot replace", path, errno);
  }
  if (failure) ::unlink(temp.c_str());
  return failure;
}

}  // namespace peltrix::tools
