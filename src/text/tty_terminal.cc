#include "text/tty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "text/program_stop.h"

namespace peltrix::text {
namespace {

// How long the rest of a multi-byte key may take to arrive. A terminal
// sends an escape sequence in one go, so this only matters for a lone ESC.
constexpr int kKeyRestWaitMs = 50;
// Longest escape sequence whose bytes are dropped.
constexpr int kMaxKeyRest = 32;
// A line read takes what the device has, a whole typed line on a terminal.
constexpr std::size_t kReadAhead = 4096;

// The break key's handler writes a byte here, so that a wait that began just
// before the signal still ends at once.
int wake_read_fd = -1;
int wake_write_fd = -1;
int break_key_users = 0;
struct sigaction previous_break_action;

// The settings to put back on the way out; written only while no handler
// that reads them is installed.
int restore_fd = -1;
termios restore_settings;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previous_end_actions[3];
bool end_signal_armed[3];

void OnBreakKey(int) {
  const int saved_errno = errno;
  NoteBreak();
  if (wake_write_fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_write_fd, &byte, 1);
  }
  errno = saved_errno;
}

void RestoreSettings() {
  if (restore_fd >= 0) ::tcsetattr(restore_fd, TCSANOW, &restore_settings);
}

// Runs with the default action already back in place (SA_RESETHAND), so the
// raise ends the process as the signal would have.
void OnEndSignal(int signal_number) {
  RestoreSettings();
  (void)::raise(signal_number);
}

void ArmBreakKey() {
  if (break_key_users++ > 0) return;
  if (wake_read_fd < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read_fd = fds[0];
      wake_write_fd = fds[1];
    }
  }
  struct sigaction action = {};
  action.sa_handler = OnBreakKey;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read must return
  ::sigaction(SIGINT, &action, &previous_break_action);
}

void DisarmBreakKey() {
  if (--break_key_users > 0) return;
  ::sigaction(SIGINT, &previous_break_action, nullptr);
}

void DrainWakePipe() {
  char bytes[64];
  while (wake_read_fd >= 0 && ::read(wake_read_fd, bytes, sizeof bytes) > 0) {
  }
}

void ArmEndSignals() {
  for (int i = 0; i < 3; ++i) {
    end_signal_armed[i] = false;
    struct sigaction current = {};
    if (::sigaction(kEndSignals[i], nullptr, &current) != 0) continue;
    // A signal the caller ignores (nohup) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    if (::sigaction(kEndSignals[i], &action, &previous_end_actions[i]) == 0) {
      end_signal_armed[i] = true;
    }
  }
}

void DisarmEndSignals() {
  for (int i = 0; i < 3; ++i) {
    if (end_signal_armed[i]) {
      ::sigaction(kEndSignals[i], &previous_end_actions[i], nullptr);
      end_signal_armed[i] = false;
    }
  }
}

void RestoreForStop() { RestoreSettings(); }

void RestoreAtExit() { RestoreSettings(); }

}  // namespace

int WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (BreakPending()) return 0;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready = {fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno == EINTR && BreakPending()) {
        return 0;
      }
      continue;
    }
    return n < 0 ? errno : EIO;
  }
  return 0;
}

int ByteSource::Wait(int timeout_ms) {
  // poll would pass over a negative descriptor and wait for nothing.
  if (fd_ < 0) return Terminal::kEndOfInput;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_read_fd, POLLIN, 0}};
  const nfds_t count = wake_read_fd >= 0 ? 2 : 1;
  const int ready = ::poll(fds, count, timeout_ms);
  if (ready < 0) {
    return errno == EINTR ? Terminal::kInterrupted : Terminal::kEndOfInput;
  }
  if (ready == 0) return 0;
  if (count == 2 && (fds[1].revents & POLLIN) != 0) {
    DrainWakePipe();
    return Terminal::kInterrupted;
  }
  if ((fds[0].revents & POLLNVAL) != 0) return Terminal::kEndOfInput;
  // Readable, hung up or failed: the read tells which.
  return 1;
}

int ByteSource::Fill(std::size_t max_read) {
  if (max_read > sizeof buffer_) max_read = sizeof buffer_;
  const ssize_t n = ::read(fd_, buffer_, max_read);
  if (n > 0) {
    start_ = 0;
    end_ = static_cast<std::size_t>(n);
    return 1;
  }
  if (n == 0) return Terminal::kEndOfInput;
  if (errno == EINTR) return Terminal::kInterrupted;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
  return Terminal::kEndOfInput;
}

int ByteSource::Next(std::size_t max_read) {
  while (start_ == end_) {
    const int waited = Wait(-1);
    if (waited < 0) return waited;
    if (waited == 0) continue;
    const int filled = Fill(max_read);
    if (filled < 0) return filled;
  }
  return buffer_[start_++];
}

int ByteSource::PeekWithin(int timeout_ms, std::size_t max_read) {
  if (start_ == end_) {
    if (Wait(timeout_ms) != 1 || Fill(max_read) != 1) return -1;
  }
  return buffer_[start_];
}

std::unique_ptr<TtyTerminal> TtyTerminal::Create(int fd) {
  termios original;
  if (!::isatty(fd) || ::tcgetattr(fd, &original) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<TtyTerminal> terminal(new TtyTerminal(fd, original));
  if (!terminal->SetMode(terminal->line_mode_)) return nullptr;
  return terminal;
}

TtyTerminal::TtyTerminal(int fd, const termios& original)
    : fd_(fd), original_(original), input_(fd) {
  line_mode_ = original_;
  line_mode_.c_lflag |= ICANON | ECHO | ISIG;
  // The break key's "^C" is written by the program, once.
  line_mode_.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  key_mode_ = line_mode_;
  key_mode_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  key_mode_.c_cc[VMIN] = 1;
  key_mode_.c_cc[VTIME] = 0;

  restore_settings = original_;
  restore_fd = fd_;
  static const bool at_exit_registered = std::atexit(RestoreAtExit) == 0;
  (void)at_exit_registered;
  SetStopCleanup(RestoreForStop);
  ArmEndSignals();
  ArmBreakKey();
}

TtyTerminal::~TtyTerminal() {
  DisarmBreakKey();
  DisarmEndSignals();
  SetStopCleanup(nullptr);
  RestoreSettings();
  restore_fd = -1;
  ::close(fd_);
}

bool TtyTerminal::SetMode(const termios& mode) {
  for (;;) {
    if (::tcsetattr(fd_, TCSANOW, &mode) == 0) return true;
    if (errno != EINTR) return false;
  }
}

int TtyTerminal::ReadLineByte() { return input_.Next(kReadAhead); }

int TtyTerminal::ReadKeyByte() {
  SetMode(key_mode_);
  const int key = input_.Next(1);
  if (key >= 0) DropKeyRest(static_cast<unsigned char>(key));
  SetMode(line_mode_);
  return key;
}

void TtyTerminal::DropKeyRest(unsigned char first) {
  if (first == 0x1b) {
    const int second = input_.PeekWithin(kKeyRestWaitMs, 1);
    if (second < 0) return;  // ESC alone
    input_.Skip();
    if (second == 'O') {
      if (input_.PeekWithin(kKeyRestWaitMs, 1) >= 0) input_.Skip();
    } else if (second == '[') {
      // Parameter and intermediate bytes, then one final byte.
      for (int i = 0; i < kMaxKeyRest; ++i) {
        const int c = input_.PeekWithin(kKeyRestWaitMs, 1);
        if (c < 0x20 || c > 0x7e) return;
        input_.Skip();
        if (c >= 0x40) return;
      }
    }
    return;
  }
  // The continuation bytes of a multi-byte character.
  int rest = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : first >= 0xc2 ? 1 : 0;
  if (first > 0xf4) rest = 0;
  for (; rest > 0; --rest) {
    const int c = input_.PeekWithin(kKeyRestWaitMs, 1);
    if (c < 0x80 || c > 0xbf) return;
    input_.Skip();
  }
}

int TtyTerminal::Write(std::string_view bytes) { return WriteAll(fd_, bytes); }

void TtyTerminal::ClearToLineEnd() { WriteAll(fd_, "\x1b[K"); }

StdioTerminal::StdioTerminal(int in_fd, int out_fd)
    : out_fd_(out_fd), input_(in_fd) {
  ArmBreakKey();
}

StdioTerminal::~StdioTerminal() { DisarmBreakKey(); }

int StdioTerminal::ReadLineByte() { return input_.Next(kReadAhead); }

int StdioTerminal::ReadKeyByte() { return input_.Next(kReadAhead); }

int StdioTerminal::Write(std::string_view bytes) {
  return WriteAll(out_fd_, bytes);
}

std::unique_ptr<Terminal> OpenTerminal() {
  // A closed standard descriptor would be handed to the next file opened,
  // so the screen, the keyboard or the error line would go to that file.
  // It reads as an ended input and takes what is written.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int null_fd = ::open("/dev/null", O_RDWR);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
    }
  }
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    std::unique_ptr<TtyTerminal> terminal = TtyTerminal::Create(fd);
    if (terminal != nullptr) return terminal;
  }
  return std::make_unique<StdioTerminal>(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace peltrix::text
