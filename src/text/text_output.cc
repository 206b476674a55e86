#include "text/text_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

void TextOutput::BindFile(std::string_view name) {
  if (open_) Close();
  terminal_ = nullptr;
  name_.assign(name);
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
  int fd;
  do {
    fd = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetIoError(ErrorNumberFromErrno(errno));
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
    if (!Append(nullptr, static_cast<std::size_t>(width) - size)) return;
  }
  if (!Append(text.data(), size)) return;
  if (terminal_ != nullptr && open_) Deliver();
}

bool TextOutput::Append(const char* bytes, std::size_t count) {
  // Whole pieces, but with the character rule: a full buffer is written out
  // only when a further character comes, and a failed write-out drops the
  // rest of the step. `bytes` == nullptr stands for blanks.
  while (count > 0) {
    if (fill_ == kBufferSize) {
      if (terminal_ != nullptr) {
        Deliver();
      } else if (const int error = WriteOutBuffer(); error != 0) {
        SetIoError(error);
        return false;
      }
    }
    const std::size_t piece = std::min(count, kBufferSize - fill_);
    if (bytes == nullptr) {
      std::memset(buffer_ + fill_, ' ', piece);
    } else {
      std::memcpy(buffer_ + fill_, bytes, piece);
      bytes += piece;
    }
    fill_ += piece;
    count -= piece;
  }
  return true;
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
      if (errno == EINTR) continue;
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
