#include "terminal/tty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "terminal/break_signals.h"
#include "text/io_error.h"
#include "text/program_stop.h"
#include "text/run_time_error.h"

namespace peltrix::text {
namespace {

// How long the rest of a multi-byte key may take to arrive. A terminal
// sends an escape sequence in one go, so this only matters for a lone ESC.
constexpr int kKeyRestWaitMs = 50;
// A line end typed this soon after a key is the habit of ending an answer
// with Enter, not an answer to what comes next.
constexpr auto kLineEndAfterKey = std::chrono::milliseconds(500);
// Longest escape sequence whose bytes are dropped.
constexpr int kMaxKeyRest = 32;
// A line read takes what the device has, a whole typed line on a terminal.
constexpr std::size_t kReadAhead = 4096;
// The most of the last screen line kept to be written again after a stop.
constexpr std::size_t kMaxPromptKept = 512;

// The settings to put back on the way out; written only while no handler
// that reads them is installed.
int restore_fd = -1;
termios restore_settings;

void RestoreSettings() {
  if (restore_fd >= 0) ::tcsetattr(restore_fd, TCSANOW, &restore_settings);
}

void RestoreForStop() { RestoreSettings(); }

// Appends `bytes` to `kept`, keeping at most the last kMaxPromptKept.
void KeepTail(std::string& kept, std::string_view bytes) {
  if (bytes.size() >= kMaxPromptKept) {
    kept.assign(bytes.substr(bytes.size() - kMaxPromptKept));
    return;
  }
  kept.append(bytes);
  if (kept.size() > kMaxPromptKept) kept.erase(0, kept.size() - kMaxPromptKept);
}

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

std::unique_ptr<TtyTerminal> TtyTerminal::Create(int fd, bool edit_lines) {
  termios original;
  if (!::isatty(fd) || ::tcgetattr(fd, &original) != 0) {
    ::close(fd);
    return nullptr;
  }
  // The keys are read through a description of their own that does not
  // block: the break key empties the terminal's input, so what a wait saw
  // may be gone when the read comes, and a blocking read would then wait
  // for the next key. Writing stays blocking.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int read_fd =
      ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (read_fd < 0) read_fd = fd;
  std::unique_ptr<TtyTerminal> terminal(new TtyTerminal(fd, read_fd, original));
  if (!terminal->SetMode(terminal->line_mode_)) return nullptr;
  if (edit_lines) {
    terminal->editor_ = LineEditor::Create(
        fd, terminal->input_,
        LineEditor::Hooks{&TtyTerminal::ResumeEditing, terminal.get()});
  }
  if (terminal->editor_ != nullptr) {
    // The editor echoes what it reads; keys typed ahead of its read must
    // not be echoed a first time by the terminal.
    terminal->line_mode_.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (!terminal->SetMode(terminal->line_mode_)) return nullptr;
  }
  return terminal;
}

bool TtyTerminal::ResumeEditing(void* context) {
  auto& terminal = *static_cast<TtyTerminal*>(context);
  if (BreakPending() || !TakeContinued()) return false;
  terminal.SetMode(terminal.line_mode_, TCSANOW);
  // The editor shows its prompt, the unended line, itself.
  WriteScreenBytes(terminal.fd_, terminal.last_line_);
  return true;
}

void TtyTerminal::WriteHeldBack() {
  if (held_back_.empty()) return;
  const std::string bytes = std::move(held_back_);
  held_back_.clear();
  WriteScreenBytes(fd_, bytes);
}

TtyTerminal::TtyTerminal(int fd, int read_fd, const termios& original)
    : fd_(fd), read_fd_(read_fd), original_(original), input_(read_fd) {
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
  ArmStopSignals(RestoreSettings);
}

TtyTerminal::~TtyTerminal() {
  WriteHeldBack();
  editor_.reset();
  DisarmStopSignals();
  DisarmBreakKey();
  DisarmEndSignals();
  SetStopCleanup(nullptr);
  RestoreSettings();
  restore_fd = -1;
  if (read_fd_ != fd_) ::close(read_fd_);
  ::close(fd_);
}

bool TtyTerminal::SetMode(const termios& mode, int when) {
  for (;;) {
    if (::tcsetattr(fd_, when, &mode) == 0) return true;
    // A stop or a continuation: the stop put the original settings back, so
    // these are set again.
    if (errno != EINTR) return false;
  }
}

void TtyTerminal::SetKeyMode() {
  // Whatever was typed before the key is asked for is dropped with the
  // change, so an Enter after the last answer cannot answer this one.
  input_.DropBuffered();
  SetMode(key_mode_, TCSAFLUSH);
}

bool TtyTerminal::ResumeAfterStop(bool key_read) {
  if (BreakPending() || !TakeContinued()) return false;
  if (key_read) {
    SetKeyMode();
  } else {
    SetMode(line_mode_, TCSANOW);
  }
  // The prompt being answered, once more: the last whole line written and
  // what stands behind it.
  WriteScreenBytes(fd_, last_line_ + partial_line_);
  return true;
}

int TtyTerminal::ReadLineByte() {
  if (key_mode_ready_) {
    key_mode_ready_ = false;
    SetMode(line_mode_, TCSANOW);
  }
  if (editor_ != nullptr) {
    if (edited_taken_ < edited_line_.size()) {
      return static_cast<unsigned char>(edited_line_[edited_taken_++]);
    }
    std::string line;
    const std::string prompt = std::move(held_back_);
    held_back_.clear();
    const int result = editor_->ReadLine(prompt, complete_file_names_, &line);
    SetMode(line_mode_, TCSANOW);
    if (result < 0) return result;
    edited_line_ = std::move(line);
    edited_line_ += '\n';
    edited_taken_ = 1;
    return static_cast<unsigned char>(edited_line_[0]);
  }
  WriteHeldBack();
  // A wait cut short by anything but the break key goes on in the same
  // read, after a stop with the mode and the prompt set again.
  for (;;) {
    const int byte = input_.Next(kReadAhead);
    if (byte != kInterrupted || BreakPending()) return byte;
    ResumeAfterStop(false);
  }
}

void TtyTerminal::PrepareKeyRead() {
  SetKeyMode();
  key_mode_ready_ = true;
}

int TtyTerminal::ReadKeyByte() {
  // The mode is set, and what was typed before dropped, before the prompt
  // is seen (here, or before the question was written): a key typed as
  // soon as the prompt shows is never dropped.
  if (!key_mode_ready_) SetKeyMode();
  key_mode_ready_ = false;
  WriteHeldBack();
  // As for a line: only the break key ends the wait, so a key typed after
  // the key mode was set is never dropped by setting it once more.
  int key;
  for (;;) {
    key = input_.Next(1);
    if (key != kInterrupted || BreakPending()) break;
    ResumeAfterStop(true);
  }
  if (key >= 0) {
    // An Enter after the key comes when the next question may already be
    // up; the next read, key or line, passes over it.
    input_.PassOverLineEndsUntil(std::chrono::steady_clock::now() +
                                 kLineEndAfterKey);
    DropKeyRest(static_cast<unsigned char>(key));
  }
  SetMode(line_mode_, TCSANOW);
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
  // Continued after a stop while no read was waiting: back to line mode,
  // or to the key mode a question being written is for.
  if (TakeContinued())
    SetMode(key_mode_ready_ ? key_mode_ : line_mode_, TCSANOW);
  NoteScreenBytes(bytes);
  int error = 0;
  held_back_.append(bytes);
  const std::size_t last_end = held_back_.rfind('\n');
  if (last_end != std::string::npos) {
    const std::string ended = held_back_.substr(0, last_end + 1);
    held_back_.erase(0, last_end + 1);
    error = WriteScreenBytes(fd_, ended);
  }
  // A break that cut the write short (a terminal whose output is held) is
  // acted on at once, before the program writes anything elsewhere.
  if (BreakPending()) ActOnBreak(*this);
  return error;
}

void TtyTerminal::NoteScreenBytes(std::string_view bytes) {
  const std::size_t last_end = bytes.rfind('\n');
  if (last_end == std::string_view::npos) {
    KeepTail(partial_line_, bytes);
    return;
  }
  // The line that ends there began in an earlier write or behind the line
  // end before it.
  const std::size_t previous_end = bytes.substr(0, last_end).rfind('\n');
  if (previous_end == std::string_view::npos) {
    last_line_ = partial_line_;
    KeepTail(last_line_, bytes.substr(0, last_end + 1));
  } else {
    last_line_.clear();
    KeepTail(last_line_,
             bytes.substr(previous_end + 1, last_end - previous_end));
  }
  partial_line_.clear();
  KeepTail(partial_line_, bytes.substr(last_end + 1));
}

void TtyTerminal::ClearToLineEnd() { Write("\x1b[K"); }

StdioTerminal::StdioTerminal(int in_fd, int out_fd)
    : out_fd_(out_fd), input_(in_fd) {
  ArmBreakKey();
  // A screen on a pipe whose reader has gone fails its writes with EPIPE,
  // which stops the program with the run-time error, rather than ending
  // the process without a word.
  previous_pipe_action_ = std::signal(SIGPIPE, SIG_IGN);
}

StdioTerminal::~StdioTerminal() {
  (void)std::signal(SIGPIPE, previous_pipe_action_);
  DisarmBreakKey();
}

int StdioTerminal::ReadLineByte() { return input_.Next(kReadAhead); }

int StdioTerminal::ReadKeyByte() { return input_.Next(kReadAhead); }

int StdioTerminal::Write(std::string_view bytes) {
  // A screen on a file or a pipe carries the dialogue and perhaps the
  // report: losing it is a failure like a report file's.
  const int error = WriteScreenBytes(out_fd_, bytes);
  if (error != 0) StopWithRunTimeError(ErrorNumberFromErrno(error));
  return 0;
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
  // Standard input decides: a terminal there is the keyboard and the
  // screen, opened again for reading and writing (standard input may be
  // open for reading only); anything else is read as the answers.
  if (::isatty(STDIN_FILENO)) {
    const char* name = ::ttyname(STDIN_FILENO);
    int fd = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (fd < 0) fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) {
      std::unique_ptr<TtyTerminal> terminal =
          TtyTerminal::Create(fd, TerminalCanEditLines());
      if (terminal != nullptr) return terminal;
    }
  }
  return std::make_unique<StdioTerminal>(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace peltrix::text
