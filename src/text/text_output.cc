#include "text/text_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "text/io_error.h"
#include "text/program_stop.h"
#include "text/run_time_error.h"

namespace peltrix::text {
namespace {

FileWriteFunction file_write = &::write;
bool gathering = true;
constexpr char kBlanks[TextOutput::kBlankRun + 1] =
    "                                ";
static_assert(sizeof kBlanks == TextOutput::kBlankRun + 1);
// The one output whose full buffers are gathered, if any.
TextOutput* gathering_output = nullptr;
HeldScreen* held_screen = nullptr;

// Copies `count` bytes, mostly a short field, without a call for the
// usual sizes: two overlapping fixed-size pieces cover 4 to 16 bytes.
inline void CopyField(char* to, const char* from, std::size_t count) {
  if (count >= 4 && count <= 16) {
    if (count >= 8) {
      std::uint64_t head;
      std::uint64_t tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + count - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + count - 8, &tail, 8);
    } else {
      std::uint32_t head;
      std::uint32_t tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + count - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + count - 4, &tail, 4);
    }
  } else if (count > 0 && count < 4) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  } else if (count > 16) {
    std::memcpy(to, from, count);
  }
}

}  // namespace

void WriteGatheredFiles() {
  if (gathering_output != nullptr) gathering_output->WriteGathered();
}

void SetHeldScreen(HeldScreen* screen) {
  WriteGatheredFiles();
  held_screen = screen;
}

void SetFileWriteForTesting(FileWriteFunction write) {
  file_write = write != nullptr ? write : &::write;
}

void SetFileGatheringForTesting(bool gather) {
  WriteGatheredFiles();
  gathering = gather;
}

TextOutput::StoppingSteps::StoppingSteps(TextOutput& output, CallSite where)
    : output_(output), saved_(output.stopping_site_), where_(where) {
  output_.stopping_site_ = &where_;
  // The error of an unmarked step before this one would be found by this
  // step's check.
  for (std::size_t k = output_.open_sites_from_; k < output_.gathered_count_;
       ++k) {
    output_.gathered_sites_[k] = where_;
  }
  output_.open_sites_from_ = output_.gathered_count_;
}

TextOutput::StoppingSteps::~StoppingSteps() { output_.stopping_site_ = saved_; }

TextOutput::~TextOutput() {
  // What had gone out of the buffer had been written by now.
  if (gathering_output == this) WriteGathered();
  // Deliberately no write-out of the buffer: what a file had not yet
  // received is lost when the program stops early.
  if (fd_ >= 0) ::close(fd_);
}

void TextOutput::BindDevice(Terminal& terminal) {
  WriteGatheredFiles();
  if (open_) Close();
  terminal_ = &terminal;
  name_.clear();
}

void TextOutput::BindFile(std::string_view name, Terminal* break_terminal) {
  WriteGatheredFiles();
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
  WriteGatheredFiles();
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
  WriteGatheredFiles();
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
  // Another output's step may be seen (a screen that is not held) or may
  // stop on its own.
  if (gathering_output != nullptr && gathering_output != this &&
      (terminal_ == nullptr || held_screen == nullptr ||
       gathering_output->open_sites_from_ <
           gathering_output->gathered_count_)) {
    WriteGatheredFiles();
  }
  if (PendingIoError() != 0) return;
  if (!open_) {
    SetIoError(kFileNotOpenForOutput);
    return;
  }
  const std::size_t size = text.size();
  const std::size_t blanks = width > 0 && static_cast<std::size_t>(width) > size
                                 ? static_cast<std::size_t>(width) - size
                                 : 0;
  if (terminal_ == nullptr && blanks + size <= kBufferSize - fill_) {
    // The usual case: the field fits in the file's buffer as it stands.
    AddField(text, blanks);
    return;
  }
  if (blanks > 0 && !Append(nullptr, blanks)) return;
  if (!Append(text.data(), size)) return;
  if (terminal_ != nullptr && open_) Deliver();
}

std::size_t TextOutput::QuickRoom() const {
  if (terminal_ != nullptr || !open_ || PendingIoError() != 0 ||
      (gathering_output != nullptr && gathering_output != this) ||
      open_sites_from_ != gathered_count_) {
    return 0;
  }
  return kBufferSize - fill_;
}

void TextOutput::AddField(std::string_view text, std::size_t blanks) {
  // A short run of blanks is copied whole; the spare bytes behind the
  // buffer take what lies past the field, and the text covers the rest.
  if (blanks <= kBlankRun) {
    std::memcpy(buffer_ + fill_, kBlanks, kBlankRun);
  } else {
    std::memset(buffer_ + fill_, ' ', blanks);
  }
  CopyField(buffer_ + fill_ + blanks, text.data(), text.size());
  fill_ += blanks + text.size();
}

bool TextOutput::Append(const char* bytes, std::size_t count) {
  // Whole pieces, but with the character rule: a full buffer is written out
  // only when a further character comes, and a failed write-out drops the
  // rest of the step. `bytes` == nullptr stands for blanks.
  while (count > 0) {
    if (fill_ == kBufferSize) {
      if (terminal_ != nullptr) {
        Deliver();
      } else if ((stopping_site_ != nullptr || fatal_) && gathering) {
        if (!GatherBuffer()) return false;
      } else {
        WriteGatheredFiles();  // the buffers go out in order
        if (const int error = WriteOutBuffer(); error != 0) {
          SetIoError(error);
          return false;
        }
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
  const int error = WriteBytes(buffer_, fill_);
  // The buffer is spent either way: what a failed write did take must not
  // be written a second time.
  fill_ = 0;
  return error;
}

int TextOutput::WriteBytes(const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = file_write(fd_, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR && !GiveWayToBreak()) continue;
      return ErrorNumberFromErrno(errno);
    }
    if (n == 0) return kDiskFull;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

bool TextOutput::GatherBuffer() {
  if (gathered_ == nullptr) {
    gathered_ = std::make_unique<char[]>(kGatheredBuffers * kBufferSize);
    gathered_sites_ = std::make_unique<CallSite[]>(kGatheredBuffers);
    gathered_screen_lengths_ =
        std::make_unique<std::uint64_t[]>(kGatheredBuffers);
  }
  std::memcpy(gathered_.get() + gathered_count_ * kBufferSize, buffer_,
              kBufferSize);
  gathered_sites_[gathered_count_] =
      stopping_site_ != nullptr ? *stopping_site_ : CallSite{};
  gathered_screen_lengths_[gathered_count_] =
      held_screen != nullptr ? held_screen->WrittenLength() : 0;
  ++gathered_count_;
  if (stopping_site_ != nullptr) open_sites_from_ = gathered_count_;
  fill_ = 0;
  gathering_output = this;
  if (gathered_count_ == kGatheredBuffers) return WriteGathered();
  return true;
}

bool TextOutput::WriteGathered() {
  const std::size_t count = gathered_count_;
  const std::size_t open_from = open_sites_from_;
  // Taken first: the stop below writes out gathered files as well.
  gathered_count_ = 0;
  open_sites_from_ = 0;
  if (gathering_output == this) gathering_output = nullptr;
  if (count == 0) return true;
  const char* const bytes = gathered_.get();
  const std::size_t total = count * kBufferSize;
  std::size_t done = 0;
  // The failure of the write itself, which is that of the buffer it
  // started in: that buffer's own write would have met it there.
  int first_error = 0;
  for (;;) {
    const ssize_t n = file_write(fd_, bytes + done, total - done);
    if (n > 0 && static_cast<std::size_t>(n) == total - done) return true;
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      break;
    }
    if (n < 0 && errno == EINTR) {
      if (!BreakPending()) continue;
    } else {
      first_error = n == 0 ? kDiskFull : ErrorNumberFromErrno(errno);
    }
    break;
  }
  // Short or failed: the rest goes buffer by buffer, from where the write
  // stopped, as it would have gone, and the first buffer that fails stops
  // the program at the step that filled it.
  const std::size_t first = done / kBufferSize;
  for (std::size_t k = first; k < count; ++k) {
    const std::size_t start = k == first ? done % kBufferSize : 0;
    const int error =
        k == first && first_error != 0
            ? first_error
            : WriteBytes(bytes + k * kBufferSize + start, kBufferSize - start);
    if (error != 0 && k >= open_from) {
      // An unmarked step's failure: the error waits for the next check, and
      // the steps after it, which would have done nothing, lose their bytes.
      SetIoError(error);
      fill_ = 0;
      return false;
    }
    if (error != 0) {
      // The stop at the step that filled this buffer shows the screen as it
      // stood then.
      if (held_screen != nullptr) {
        held_screen->CutBackTo(gathered_screen_lengths_[k]);
      }
      StopWithRunTimeError(error, gathered_sites_[k]);
    }
  }
  return true;
}

}  // namespace peltrix::text
