#include "distances/command/dist_output.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace peltrix::dist {
namespace {

constexpr std::size_t kBufferBytes = 1 << 20;
// The temporary file is synced in pieces of this size while it is written,
// so that the wait for the whole at the end is short.
constexpr std::uint64_t kSyncBytes = std::uint64_t{8} << 20;

// The temporary file a signal must remove; one output at a time.
char g_temp_path[4096];
std::atomic<bool> g_temp_armed{false};
constexpr int kCleanUpSignals[] = {SIGINT, SIGTERM, SIGHUP};
// What each signal did before its handler was put in place.
struct sigaction g_previous[std::size(kCleanUpSignals)];
bool g_replaced[std::size(kCleanUpSignals)];

extern "C" void RemoveTempAndDie(int signal_number) {
  if (g_temp_armed.load()) ::unlink(g_temp_path);
  (void)::signal(signal_number, SIG_DFL);
  (void)::raise(signal_number);
}

void ArmSignals(const char* temp) {
  const std::size_t size = std::strlen(temp);
  if (size >= sizeof g_temp_path) return;
  std::memcpy(g_temp_path, temp, size + 1);
  g_temp_armed.store(true);
  struct sigaction action {};
  action.sa_handler = RemoveTempAndDie;
  sigemptyset(&action.sa_mask);
  for (const int s : kCleanUpSignals) sigaddset(&action.sa_mask, s);
  for (std::size_t k = 0; k < std::size(kCleanUpSignals); ++k) {
    // A signal ignored since the start (nohup, a background job) stays so.
    struct sigaction current {};
    if (g_replaced[k] ||
        ::sigaction(kCleanUpSignals[k], nullptr, &current) != 0 ||
        current.sa_handler == SIG_IGN)
      continue;
    g_replaced[k] =
        ::sigaction(kCleanUpSignals[k], &action, &g_previous[k]) == 0;
  }
}

void DisarmSignals() {
  g_temp_armed.store(false);
  for (std::size_t k = 0; k < std::size(kCleanUpSignals); ++k) {
    if (g_replaced[k])
      (void)::sigaction(kCleanUpSignals[k], &g_previous[k], nullptr);
    g_replaced[k] = false;
  }
}

// mkostemp on `pattern`, the removal on a signal in place before any
// signal can come.
int MakeTempFile(char* pattern) {
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  for (const int s : kCleanUpSignals) sigaddset(&held, s);
  (void)::pthread_sigmask(SIG_BLOCK, &held, &before);
  const int fd = ::mkostemp(pattern, O_CLOEXEC);
  const int error = errno;
  if (fd >= 0) ArmSignals(pattern);
  (void)::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return fd;
}

std::string Explain(std::string_view what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

// The permissions of the file being replaced, or those of a new file.
mode_t ModeFor(const std::string& path) {
  struct stat existing;
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    return existing.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

StreamOutput::~StreamOutput() { Abandon(); }

std::optional<std::string> StreamOutput::Open(const std::string& path) {
  path_ = path;
  buffer_.reserve(kBufferBytes);
  if (path.empty()) {
    fd_ = STDOUT_FILENO;
    return std::nullopt;
  }
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "."
                                 : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base =
      slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return "cannot write " + path + ": not a file name";
  std::string pattern = directory;
  if (pattern.back() != '/') pattern += '/';
  pattern += '.' + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = MakeTempFile(name.data());
  if (fd < 0) return Explain("cannot write", path, errno);
  temp_ = name.data();
  fd_ = fd;
  if (::fchmod(fd_, ModeFor(path)) != 0) {
    const int error = errno;
    Abandon();
    return Explain("cannot set the permissions of", path, error);
  }
  StartSyncing();
  return std::nullopt;
}

void StreamOutput::StartSyncing() {
  sync_known_ = synced_ = 0;
  sync_stop_ = false;
  sync_error_ = 0;
  syncer_ = std::thread([this] { SyncPieces(); });
}

void StreamOutput::SyncPieces() {
  std::unique_lock lock(sync_mutex_);
  for (;;) {
    sync_wake_.wait(lock, [this] {
      return sync_stop_ || sync_known_ - synced_ >= kSyncBytes;
    });
    if (sync_stop_ || sync_error_ != 0) return;
    const std::uint64_t known = sync_known_;
    lock.unlock();
    // The data and what finding it needs; the final fsync adds the rest.
    const int error = ::fdatasync(fd_) == 0 ? 0 : errno;
    lock.lock();
    synced_ = known;
    if (error != 0) {
      // The error may not be reported again: it fails the output.
      sync_error_ = error;
      return;
    }
  }
}

bool StreamOutput::StopSyncing() {
  if (!syncer_.joinable()) return true;
  {
    std::lock_guard lock(sync_mutex_);
    sync_stop_ = true;
  }
  sync_wake_.notify_one();
  syncer_.join();
  if (sync_error_ == 0) return true;
  if (failure_.empty()) failure_ = Explain("cannot write", path_, sync_error_);
  return false;
}

bool StreamOutput::WriteOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      failure_ = path_.empty()
                     ? std::string("write failed: ") + std::strerror(errno)
                     : Explain("cannot write", path_, errno);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
    written_ += static_cast<std::uint64_t>(put);
  }
  if (syncer_.joinable()) {
    bool wake = false;
    {
      std::lock_guard lock(sync_mutex_);
      sync_known_ = written_;
      wake = written_ - synced_ >= kSyncBytes;
    }
    if (wake) sync_wake_.notify_one();
  }
  return true;
}

bool StreamOutput::Flush() {
  if (!WriteOut(buffer_)) return false;
  buffer_.clear();
  return true;
}

bool StreamOutput::Write(std::string_view text) {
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

std::optional<std::string> StreamOutput::Commit() {
  if (failure_.empty() && fd_ >= 0) (void)Flush();
  (void)StopSyncing();
  if (!failure_.empty()) {
    Abandon();
    return failure_;
  }
  if (temp_.empty()) return std::nullopt;
  std::optional<std::string> failure;
  if (::fsync(fd_) != 0) failure = Explain("cannot write", path_, errno);
  if (::close(fd_) != 0 && !failure)
    failure = Explain("cannot write", path_, errno);
  fd_ = -1;
  if (!failure && ::rename(temp_.c_str(), path_.c_str()) != 0)
    failure = Explain("cannot replace", path_, errno);
  if (failure) {
    Abandon();
    return failure;
  }
  temp_.clear();
  DisarmSignals();
  return std::nullopt;
}

void StreamOutput::Abandon() {
  (void)StopSyncing();
  if (temp_.empty()) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  temp_.clear();
  DisarmSignals();
}

}  // namespace peltrix::dist
