#include "common/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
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

// The name under which the unnamed file `fd` can be linked.
std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The pattern of a hidden temporary name beside `path`: ".NAME.XXXXXX" in
// its directory, with NAME cut so that the whole is as long as a name may
// be there at most.
std::string TempPattern(const std::string& path) {
  std::string pattern = DirectoryOf(path);
  const long name_max = ::pathconf(pattern.c_str(), _PC_NAME_MAX);
  constexpr std::size_t kAdded = 8;  // the point and ".XXXXXX"
  const std::size_t longest = name_max > static_cast<long>(kAdded)
                                  ? static_cast<std::size_t>(name_max)
                                  : NAME_MAX;
  if (pattern.back() != '/') pattern += '/';
  pattern += '.';
  pattern += BaseNameOf(path).substr(0, longest - kAdded);
  pattern += ".XXXXXX";
  return pattern;
}

// Replaces the trailing "XXXXXX" of `pattern` as mkostemp would.
void FillRandomly(std::string& pattern) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) !=
      static_cast<ssize_t>(sizeof bytes)) {
    // Seldom taken, and a name taken already is only tried again.
    static std::uint64_t calls = 0;
    timespec now{};
    (void)::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^
                        static_cast<std::uint64_t>(now.tv_sec) << 30 ^
                        static_cast<std::uint64_t>(::getpid()) << 44 ^
                        ++calls * 0x9E3779B97F4A7C15u;
    for (unsigned char& byte : bytes) {
      mix = mix * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<unsigned char>(mix >> 56);
    }
  }
  const std::size_t at = pattern.size() - sizeof bytes;
  for (std::size_t k = 0; k < sizeof bytes; ++k) {
    pattern[at + k] = kLetters[bytes[k] % (sizeof kLetters - 1)];
  }
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The message of a failed write to standard output, or another file the
// user did not name.
std::string WriteFailed(int error) {
  return std::string("write failed: ") + std::strerror(error);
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
// Every signal whose default ends the process, but those of a fault in the
// program itself (whose state is then not to be trusted) and SIGKILL,
// which nothing can catch.
constexpr int kCleanUpSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGABRT, SIGPIPE,   SIGALRM, SIGTERM,
    SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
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

std::string SameFileKey(const OutputTarget& target) {
  const std::size_t slash = target.path.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                             : target.path.substr(0, slash);
  const std::string base =
      slash == std::string::npos ? target.path : target.path.substr(slash + 1);
  char resolved[PATH_MAX];
  if (::realpath(directory.c_str(), resolved) == nullptr) return target.path;
  return std::string(resolved) + "/" + base;
}

std::string ShownTarget(const OutputTarget& target) {
  if (target.path == target.name) return target.name;
  return target.name + " (a symbolic link to " + target.path + ")";
}

// A gzip stream made of the bytes given, handed on a piece at a time.
class OutputFile::Gzip {
 public:
  Gzip() = default;
  ~Gzip() {
    if (started_) (void)deflateEnd(&stream_);
  }
  Gzip(const Gzip&) = delete;
  Gzip& operator=(const Gzip&) = delete;

  // False when zlib has not the memory it needs.
  bool Start() {
    started_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED,
                            kGzipWindow, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return started_;
  }

  // Compresses `bytes`, ending the stream when `finish`, and hands what is
  // made to `put`; false as soon as `put` fails.
  template <typename Put>
  bool Compress(std::string_view bytes, bool finish, const Put& put) {
    do {
      const std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
      stream_.next_in = reinterpret_cast<const Bytef*>(bytes.data());
      stream_.avail_in = static_cast<uInt>(piece);
      bytes.remove_prefix(piece);
      const int flush = finish && bytes.empty() ? Z_FINISH : Z_NO_FLUSH;
      // Until deflate leaves room in what it makes: all of the input is
      // taken, and with Z_FINISH the stream is ended.
      do {
        stream_.next_out = made_;
        stream_.avail_out = sizeof made_;
        (void)deflate(&stream_, flush);
        const std::size_t size = sizeof made_ - stream_.avail_out;
        if (size > 0 &&
            !put(std::string_view(reinterpret_cast<const char*>(made_), size)))
          return false;
      } while (stream_.avail_out == 0);
    } while (!bytes.empty());
    return true;
  }

 private:
  // The largest window, with a gzip header and trailer.
  static constexpr int kGzipWindow = 15 + 16;
  z_stream stream_{};
  bool started_ = false;
  Bytef made_[1 << 16];
};

bool IsStandardOutput(std::string_view name) {
  return name.empty() || name == "-";
}

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() { Abandon(); }

Failure OutputFile::Open(const std::string& name,
                         const OutputChoices& choices) {
  choices_ = choices;
  choices_.inputs = {};
  failure_.clear();
  buffer_.reserve(kBufferBytes);
  if (choices.gzip) {
    gzip_ = std::make_unique<Gzip>();
    if (!gzip_->Start()) {
      return Explain("cannot write",
                     IsStandardOutput(name) ? "standard output" : name, ENOMEM);
    }
  }
  if (IsStandardOutput(name)) {
    fd_ = STDOUT_FILENO;
    return std::nullopt;
  }
  if (Failure failure = FindOutputTarget(name, target_)) return failure;
  if (Failure failure = CheckNotAnInput(target_, choices.inputs)) {
    return failure;
  }
  shown_ = ShownTarget(target_);
  to_file_ = true;
  if (Failure failure = OpenTemp()) {
    Abandon();
    return failure;
  }
  if (::fchmod(fd_, target_.exists ? target_.mode : NewFileMode()) != 0) {
    const std::string message = Explain("cannot set the permissions of",
                                        temp_.empty() ? shown_ : temp_, errno);
    Abandon();
    return message;
  }
  return std::nullopt;
}

Failure OutputFile::OpenTemp() {
  const std::string directory = DirectoryOf(target_.path);
  if (!named_only_) {
    fd_ = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      // It is given its name through /proc at the end.
      struct stat info;
      if (::stat(FdPath(fd_).c_str(), &info) == 0) return std::nullopt;
      ::close(fd_);
      fd_ = -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return Explain("cannot write", shown_, errno);
    }
  }
  // A file system without unnamed files: a hidden name beside the target.
  std::string pattern = TempPattern(target_.path);
  const SignalsHeld held;  // its removal on a signal is in place first
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return Explain("cannot write", shown_, errno);
  temp_ = pattern;
  armed_ = Arm(temp_);
  return std::nullopt;
}

bool OutputFile::Fail(std::string message) {
  if (failure_.empty()) failure_ = std::move(message);
  return false;
}

bool OutputFile::WriteRaw(std::string_view bytes) {
  if (const int error = WriteAllBytes(fd_, bytes)) {
    return Fail(to_file_ ? Explain("cannot write", shown_, error)
                         : WriteFailed(error));
  }
  return true;
}

bool OutputFile::WriteOut(std::string_view bytes) {
  if (!gzip_) return WriteRaw(bytes);
  return gzip_->Compress(
      bytes, false, [this](std::string_view piece) { return WriteRaw(piece); });
}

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
  if (fd_ >= 0 && failure_.empty() && Flush() && gzip_) {
    (void)gzip_->Compress(
        {}, true, [this](std::string_view piece) { return WriteRaw(piece); });
    gzip_.reset();
  }
  if (failure_.empty() && to_file_) {
    if (choices_.sync && ::fdatasync(fd_) != 0) {
      (void)Fail(Explain("cannot write", shown_, errno));
    }
    if (failure_.empty()) {
      if (Failure failure = PutInPlace()) (void)Fail(*failure);
    }
  }
  if (!failure_.empty()) {
    Abandon();
    return failure_;
  }
  return std::nullopt;
}

Failure OutputFile::PutInPlace() {
  if (temp_.empty()) {
    // The unnamed file gets a fresh hidden name first: a link cannot
    // replace a file, a rename can.
    const SignalsHeld held;
    for (int tries = 0; temp_.empty(); ++tries) {
      std::string name = TempPattern(target_.path);
      FillRandomly(name);
      armed_ = Arm(name);
      if (::linkat(AT_FDCWD, FdPath(fd_).c_str(), AT_FDCWD, name.c_str(),
                   AT_SYMLINK_FOLLOW) == 0) {
        temp_ = std::move(name);
        break;
      }
      const int error = errno;
      Disarm(armed_);
      if (error != EEXIST || tries == 100) {
        return Explain("cannot write", shown_, error);
      }
    }
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Explain("cannot write", shown_, errno);
  if (!(target_.exists && ReplaceByExchange()) &&
      ::rename(temp_.c_str(), target_.path.c_str()) != 0) {
    return Explain("cannot replace", shown_, errno);
  }
  temp_.clear();
  to_file_ = false;
  Disarm(armed_);
  return std::nullopt;
}

bool OutputFile::ReplaceByExchange() {
#if defined(RENAME_EXCHANGE)
  // ext4 starts writing a file out when a rename replaces another with it;
  // swapping the two names, then removing the old file under the temporary
  // one, replaces the target in one step as well, the data going to the
  // disk as a new file's do (at once with --sync, before this).
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.path.c_str(),
                  RENAME_EXCHANGE) != 0) {
    return false;  // no such swap here, or no target any more: a rename
  }
  if (::unlink(temp_.c_str()) == 0) return true;
  // What the target had become (a directory, say) goes back, and the rename
  // tells why it cannot be replaced.
  (void)::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.path.c_str(),
                    RENAME_EXCHANGE);
#endif
  return false;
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
  if (const int error = WriteAllBytes(fd, bytes)) return WriteFailed(error);
  return std::nullopt;
}

}  // namespace peltrix::tools
