#include "text/text_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/io_error.h"
#include "text/program_stop.h"

namespace peltrix::text {

TextOutput::~TextOutput() {
  // Deliberately no write-out: what a file had not yet received is lost when
  // the program stops early.
  if (fd_ >= 0) ::close(fd_);
}

void TextOutput::BindDevice(Terminal& terminal) {
  if (open_) Close();
  terminal_ = &terminal;
  name_.clear();
}

void TextOutput::BindFile(std::string_view name, Terminal* break_terminal) {
  if (open_) Close();
  terminal_ = nullptr;
  break_terminal_ = break_terminal;
  name_.assign(name);
}

bool TextOutput::GiveWayToBreak() {
  if (!BreakPending()) return false;
  if (break_terminal_ != nullptr) ActOnBreak(*break_terminal_);
  return true;
}

void TextOutput::Create() {
  if (open_) Close();
  fill_ = 0;
  if (terminal_ != nullptr) {
    open_ = true;
    return;
  }
  // A name with a zero byte in it would name a shorter path to the system.
  if (name_.find('\0') != std::string::npos) {
    SetIoError(ErrorNumberFromErrno(EINVAL));
    return;
  }
  // Only a regular file is written. A FIFO, a device or a socket already
  // standing at the name is refused before it is opened, and the open does
  // not wait (a FIFO with no reader), so nothing here can hold the program;
  // the check on the open descriptor covers a name replaced in between.
  struct stat status;
  if (::stat(name_.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
      !S_ISDIR(status.st_mode)) {
    SetIoError(ErrorNumberFromErrno(ENXIO));
    return;
  }
  int fd;
  for (;;) {
    fd = ::open(
        name_.c_str(),
        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd >= 0 || errno != EINTR) break;
    if (GiveWayToBreak()) {
      SetIoError(ErrorNumberFromErrno(EINTR));
      return;
    }
  }
  if (fd < 0) {
    SetIoError(ErrorNumberFromErrno(errno));
    return;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    SetIoError(ErrorNumberFromErrno(ENXIO));
    return;
  }
  fd_ = fd;
  open_ = true;
}

void TextOutput::Close() {
  if (!open_) {
    SetIoError(kFileNotOpen);
    return;
  }
  open_ = false;
  if (terminal_ != nullptr) {
    fill_ = 0;
    return;
  }
  const int write_error = WriteOutBuffer();
  // Linux releases the descriptor even when close reports EINTR, so it is
  // never retried.
  const int close_result = ::close(fd_);
  const int close_errno = errno;
  fd_ = -1;
  if (write_error != 0) {
    SetIoError(write_error);
  } else if (close_result != 0 && close_errno != EINTR) {
    SetIoError(ErrorNumberFromErrno(close_errno));
  }
}

void TextOutput::WriteField(std::string_view text, int width) {
  if (PendingIoError() != 0) return;
  if (!open_) {
    SetIoError(kFileNotOpenForOutput);
    return;
  }
  const std::size_t size = text.size();
  if (width > 0 && static_cast<std::size_t>(width) > size) {
    for (std::size_t i = static_cast<std::size_t>(width) - size; i > 0; --i) {
      Put(' ');
    }
  }
  for (const char c : text) Put(c);
  if (terminal_ != nullptr && open_) Deliver();
}

void TextOutput::Put(char c) {
  // A failed write-out drops the rest of the step.
  if (PendingIoError() != 0) return;
  if (fill_ == kBufferSize) {
    if (terminal_ != nullptr) {
      Deliver();
    } else if (const int error = WriteOutBuffer(); error != 0) {
      SetIoError(error);
      return;
    }
  }
  buffer_[fill_++] = c;
}

void TextOutput::Deliver() {
  ActOnBreak(*terminal_);
  if (fill_ == 0) return;
  // The screen's own trouble is not the program's: what the terminal took is
  // not checked.
  (void)terminal_->Write(std::string_view(buffer_, fill_));
  fill_ = 0;
}

int TextOutput::WriteOutBuffer() {
  std::size_t done = 0;
  int error = 0;
  while (done < fill_) {
    const ssize_t n = ::write(fd_, buffer_ + done, fill_ - done);
    if (n < 0) {
      if (errno == EINTR && !GiveWayToBreak()) continue;
      error = ErrorNumberFromErrno(errno);
      break;
    }
    if (n == 0) {
      error = kDiskFull;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The buffer is spent either way: what a failed write did take must not
  // be written a second time.
  fill_ = 0;
  return error;
}

}  // namespace peltrix::text
