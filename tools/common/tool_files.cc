#include "common/tool_files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace peltrix::tools {
namespace {

// As many links as the system itself follows in one name.
constexpr int kMaxLinks = 40;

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

// What a file that is not a regular file is, for messages.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The output name, and where it leads when that is elsewhere.
std::string Shown(const OutputTarget& target) {
  if (target.path == target.name) return target.name;
  return target.name + " (a symbolic link to " + target.path + ")";
}

mode_t NewFileMode() {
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
      if (errno == EINTR) continue;
      failure = Explain("cannot read", shown, errno);
      break;
    }
    if (got == 0) break;
    if (!take(std::string_view(piece.data(), static_cast<std::size_t>(got)))) {
      break;
    }
  }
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

Failure FindOutputTarget(const std::string& name, OutputTarget& target) {
  target = OutputTarget{name, name};
  if (name.empty()) return std::string("the output file name is empty");
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info;
    if (::lstat(target.path.c_str(), &info) != 0) {
      if (errno == ENOENT) return std::nullopt;  // a new file
      return Explain("cannot write", Shown(target), errno);
    }
    if (S_ISREG(info.st_mode)) {
      target.exists = true;
      target.mode = info.st_mode & 07777;
      return std::nullopt;
    }
    if (!S_ISLNK(info.st_mode)) {
      return "cannot write " + Shown(target) + ": it is " +
             KindOf(info.st_mode) + ", not a regular file";
    }
    char link[PATH_MAX];
    const ssize_t length = ::readlink(target.path.c_str(), link, sizeof link);
    if (length < 0) return Explain("cannot write", Shown(target), errno);
    if (static_cast<std::size_t>(length) == sizeof link) {
      return Explain("cannot write", Shown(target), ENAMETOOLONG);
    }
    const std::string leads_to(link, static_cast<std::size_t>(length));
    const std::size_t slash = target.path.rfind('/');
    target.path = leads_to.front() == '/' || slash == std::string::npos
                      ? leads_to
                      : target.path.substr(0, slash + 1) + leads_to;
  }
  return Explain("cannot write", name, ELOOP);
}

Failure WriteAll(int fd, std::string_view bytes) {
  if (const int error = WriteAllBytes(fd, bytes)) {
    return std::string("write failed: ") + std::strerror(error);
  }
  return std::nullopt;
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

Failure WriteFileAtomically(const std::string& name, std::string_view bytes) {
  OutputTarget target;
  if (Failure failure = FindOutputTarget(name, target)) return failure;
  const std::string shown = Shown(target);
  std::string pattern = DirectoryOf(target.path);
  if (pattern.back() != '/') pattern += '/';
  pattern += '.';
  pattern += BaseNameOf(target.path);
  pattern += ".XXXXXX";
  std::vector<char> temp_name(pattern.begin(), pattern.end());
  temp_name.push_back('\0');

  const int fd = ::mkostemp(temp_name.data(), O_CLOEXEC);
  if (fd < 0) return Explain("cannot write", shown, errno);
  const std::string temp(temp_name.data());
  Failure failure;
  if (::fchmod(fd, target.exists ? target.mode : NewFileMode()) != 0) {
    failure = Explain("cannot set the permissions of", temp, errno);
  }
  if (!failure) {
    if (const int error = WriteAllBytes(fd, bytes)) {
      failure = Explain("cannot write", shown, error);
    }
  }
  if (!failure && ::fsync(fd) != 0) {
    failure = Explain("cannot write", shown, errno);
  }
  if (::close(fd) != 0 && !failure) {
    failure = Explain("cannot write", shown, errno);
  }
  if (!failure && ::rename(temp.c_str(), target.path.c_str()) != 0) {
    failure = Explain("cannot replace", shown, errno);
  }
  if (failure) ::unlink(temp.c_str());
  return failure;
}

}  // namespace peltrix::tools
