#include "common/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <vector>

#include "common/tool_files.h"

namespace peltrix::tools {
namespace {

// As many links as the system itself follows in one name.
constexpr int kMaxLinks = 40;
// Text gathered before it is written out.
constexpr std::size_t kBufferBytes = 1 << 20;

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

// The temporary files that a signal ending the process removes first.
// Slots are taken and given back by one thread at a time; the handler
// reads them.
constexpr int kCleanUpSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSlots = 4;
struct TempSlot {
  std::atomic<bool> armed{false};
  char path[PATH_MAX];
};
TempSlot g_slots[kSlots];
int g_armed = 0;
// What each signal did before its handler was put in place.
struct sigaction g_previous[std::size(kCleanUpSignals)];
bool g_replaced[std::size(kCleanUpSignals)];

extern "C" void RemoveTempsAndDie(int signal_number) {
  for (TempSlot& slot : g_slots) {
    if (slot.armed.load()) ::unlink(slot.path);
  }
  (void)::signal(signal_number, SIG_DFL);
  (void)::raise(signal_number);
}

// Holds the clean-up signals off this thread for its lifetime.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : kCleanUpSignals) sigaddset(&held, s);
    (void)::pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { (void)::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = RemoveTempsAndDie;
  sigemptyset(&action.sa_mask);
  for (const int s : kCleanUpSignals) sigaddset(&action.sa_mask, s);
  for (std::size_t k = 0; k < std::size(kCleanUpSignals); ++k) {
    // A signal ignored since the start (nohup, a background job) stays so.
    struct sigaction current {};
    if (::sigaction(kCleanUpSignals[k], nullptr, &current) != 0 ||
        current.sa_handler == SIG_IGN)
      continue;
    g_replaced[k] =
        ::sigaction(kCleanUpSignals[k], &action, &g_previous[k]) == 0;
  }
}

void RestoreHandlers() {
  for (std::size_t k = 0; k < std::size(kCleanUpSignals); ++k) {
    if (g_replaced[k])
      (void)::sigaction(kCleanUpSignals[k], &g_previous[k], nullptr);
    g_replaced[k] = false;
  }
}

// Has a signal remove `path`; the slot, or -1 when none is free or the
// name does not fit. Call with the signals held.
int Arm(const std::string& path) {
  if (path.size() >= sizeof g_slots[0].path) return -1;
  for (int k = 0; k < kSlots; ++k) {
    TempSlot& slot = g_slots[k];
    if (slot.armed.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.armed.store(true);
    if (g_armed++ == 0) InstallHandlers();
    return k;
  }
  return -1;
}

void Disarm(int& slot) {
  if (slot < 0) return;
  const SignalsHeld held;
  g_slots[slot].armed.store(false);
  if (--g_armed == 0) RestoreHandlers();
  slot = -1;
}

}  // namespace

Failure FindOutputTarget(const std::string& name, OutputTarget& target) {
  target = OutputTarget{name, name};
  if (name.empty()) return std::string("the output file name is empty");
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info;
    if (::lstat(target.path.c_str(), &info) != 0) {
      if (errno == ENOENT) return std::nullopt;  // a new file
      return Explain("cannot write", ShownTarget(target), errno);
    }
    if (S_ISREG(info.st_mode)) {
      target.exists = true;
      target.mode = info.st_mode & 07777;
      return std::nullopt;
    }
    if (!S_ISLNK(info.st_mode)) {
      return "cannot write " + ShownTarget(target) + ": it is " +
             KindOf(info.st_mode) + ", not a regular file";
    }
    char link[PATH_MAX];
    const ssize_t length = ::readlink(target.path.c_str(), link, sizeof link);
    if (length < 0) return Explain("cannot write", ShownTarget(target), errno);
    if (static_cast<std::size_t>(length) == sizeof link) {
      return Explain("cannot write", ShownTarget(target), ENAMETOOLONG);
    }
    const std::string leads_to(link, static_cast<std::size_t>(length));
    const std::size_t slash = target.path.rfind('/');
    target.path = leads_to.front() == '/' || slash == std::string::npos
                      ? leads_to
                      : target.path.substr(0, slash + 1) + leads_to;
  }
  return Explain("cannot write", name, ELOOP);
}

Failure CheckNotAnInput(const OutputTarget& target,
                        std::span<const std::string> inputs) {
  struct stat output;
  if (!target.exists || ::stat(target.path.c_str(), &output) != 0) {
    return std::nullopt;
  }
  for (const std::string& input : inputs) {
    struct stat info;
    const bool from_stdin = input == "-";
    // An input that cannot be read is refused when it is read.
    if ((from_stdin ? ::fstat(STDIN_FILENO, &info)
                    : ::stat(input.c_str(), &info)) != 0) {
      continue;
    }
    if (info.st_dev == output.st_dev && info.st_ino == output.st_ino) {
      return "cannot write " + ShownTarget(target) + ": it is " +
             (from_stdin ? std::string("standard input")
                         : "the input " + input);
    }
  }
  return std::nullopt;
}

std::string ShownTarget(const OutputTarget& target) {
  if (target.path == target.name) return target.name;
  return target.name + " (a symbolic link to " + target.path + ")";
}

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() { Abandon(); }

Failure OutputFile::Open(const std::string& name,
                         const OutputChoices& choices) {
  choices_ = choices;
  failure_.clear();
  buffer_.reserve(kBufferBytes);
  if (name.empty()) {
    fd_ = STDOUT_FILENO;
    return std::nullopt;
  }
  if (Failure failure = FindOutputTarget(name, target_)) return failure;
  if (Failure failure = CheckNotAnInput(target_, choices.inputs)) {
    return failure;
  }
  shown_ = ShownTarget(target_);
  std::string pattern = DirectoryOf(target_.path);
  if (pattern.back() != '/') pattern += '/';
  pattern += '.';
  pattern += BaseNameOf(target_.path);
  pattern += ".XXXXXX";
  std::vector<char> temp_name(pattern.begin(), pattern.end());
  temp_name.push_back('\0');
  {
    // The removal on a signal is in place before any signal can come.
    const SignalsHeld held;
    fd_ = ::mkostemp(temp_name.data(), O_CLOEXEC);
    if (fd_ < 0) return Explain("cannot write", shown_, errno);
    armed_ = Arm(temp_name.data());
  }
  to_file_ = true;
  temp_ = temp_name.data();
  if (::fchmod(fd_, target_.exists ? target_.mode : NewFileMode()) != 0) {
    const std::string message =
        Explain("cannot set the permissions of", temp_, errno);
    Abandon();
    return message;
  }
  return std::nullopt;
}

bool OutputFile::Fail(std::string message) {
  if (failure_.empty()) failure_ = std::move(message);
  return false;
}

bool OutputFile::WriteRaw(std::string_view bytes) {
  if (const int error = WriteAllBytes(fd_, bytes)) {
    return Fail(to_file_
                    ? Explain("cannot write", shown_, error)
                    : std::string("write failed: ") + std::strerror(error));
  }
  return true;
}

bool OutputFile::WriteOut(std::string_view bytes) { return WriteRaw(bytes); }

bool OutputFile::Flush() {
  if (!WriteOut(buffer_)) return false;
  buffer_.clear();
  return true;
}

bool OutputFile::Write(std::string_view text) {
  if (!failure_.empty() || fd_ < 0) return false;
  if (buffer_.size() + text.size() <= kBufferBytes) {
    buffer_ += text;
    return true;
  }
  // A large piece goes out as it is, behind what is buffered.
  if (!Flush()) return false;
  if (text.size() >= kBufferBytes / 2) return WriteOut(text);
  buffer_ += text;
  return true;
}

Failure OutputFile::Commit() {
  if (fd_ >= 0 && failure_.empty()) (void)Flush();
  if (!failure_.empty()) {
    Abandon();
    return failure_;
  }
  if (!to_file_) return std::nullopt;
  if (choices_.sync && ::fsync(fd_) != 0)
    (void)Fail(Explain("cannot write", shown_, errno));
  if (::close(fd_) != 0) (void)Fail(Explain("cannot write", shown_, errno));
  fd_ = -1;
  if (failure_.empty() && ::rename(temp_.c_str(), target_.path.c_str()) != 0)
    (void)Fail(Explain("cannot replace", shown_, errno));
  if (!failure_.empty()) {
    Abandon();
    return failure_;
  }
  temp_.clear();
  to_file_ = false;
  Disarm(armed_);
  return std::nullopt;
}

void OutputFile::Abandon() {
  if (!to_file_) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  to_file_ = false;
  Disarm(armed_);
}

Failure WriteFileAtomically(const std::string& name, std::string_view bytes) {
  OutputChoices choices;
  choices.sync = true;
  OutputFile output;
  if (Failure failure = output.Open(name, choices)) return failure;
  (void)output.Write(bytes);
  return output.Commit();
}

Failure WriteAll(int fd, std::string_view bytes) {
  if (const int error = WriteAllBytes(fd, bytes)) {
    return std::string("write failed: ") + std::strerror(error);
  }
  return std::nullopt;
}

}  // namespace peltrix::tools
