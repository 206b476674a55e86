#include "text/tty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "text/break_signals.h"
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

// The settings to put back on the way out; written only while no handler
// that reads them is installed.
int restore_fd = -1;
termios restore_settings;

void RestoreSettings() {
  if (restore_fd >= 0) ::tcsetattr(restore_fd, TCSANOW, &restore_settings);
}

void RestoreForStop() { RestoreSettings(); }

void RestoreAtExit() { RestoreSettings(); }

}  // namespace

int WriteScreenBytes(int fd, std::string_view bytes) {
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
  ArmEndSignals(RestoreSettings);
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

int TtyTerminal::Write(std::string_view bytes) {
  return WriteScreenBytes(fd_, bytes);
}

void TtyTerminal::ClearToLineEnd() { WriteScreenBytes(fd_, "\x1b[K"); }

StdioTerminal::StdioTerminal(int in_fd, int out_fd)
    : out_fd_(out_fd), input_(in_fd) {
  ArmBreakKey();
}

StdioTerminal::~StdioTerminal() { DisarmBreakKey(); }

int StdioTerminal::ReadLineByte() { return input_.Next(kReadAhead); }

int StdioTerminal::ReadKeyByte() { return input_.Next(kReadAhead); }

int StdioTerminal::Write(std::string_view bytes) {
  return WriteScreenBytes(out_fd_, bytes);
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
