#include "savefile/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "text/program_stop.h"

namespace peltrix::savefile {

PosixFileSource::~PosixFileSource() {
  if (fd_ >= 0) ::close(fd_);
}

OpenStatus PosixFileSource::Open(const std::string& name) {
  if (fd_ >= 0) Close();
  // The C interface would stop at an embedded NUL and open another file.
  if (name.find('\0') != std::string::npos) return OpenStatus::kCannotOpen;
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return OpenStatus::kCannotOpen;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return OpenStatus::kNotRegularFile;
  }
  fd_ = fd;
  identity_ = {true, static_cast<std::uint64_t>(info.st_dev),
               static_cast<std::uint64_t>(info.st_ino)};
  return OpenStatus::kOpened;
}

bool PosixFileSource::Read(std::span<unsigned char> bytes) {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd_, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR && !text::BreakPending()) continue;
    if (got <= 0) return false;  // a failure, or the file ended first
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool PosixFileSource::Close() {
  if (fd_ < 0) return false;
  const int fd = fd_;
  fd_ = -1;
  // The descriptor is gone even when close reports an error; retrying
  // after EINTR could close a descriptor opened meanwhile.
  return ::close(fd) == 0;
}

bool MemorySource::Read(std::span<unsigned char> bytes) {
  ++reads_;
  if (closed_) return false;
  const std::size_t limit = std::min(bytes_.size(), fail_from_);
  const std::size_t available = position_ < limit ? limit - position_ : 0;
  const std::size_t count = std::min(bytes.size(), available);
  if (count > 0) std::memcpy(bytes.data(), bytes_.data() + position_, count);
  position_ += count;
  return count == bytes.size();
}

bool MemorySource::Close() {
  if (closed_) return false;
  closed_ = true;
  return !fail_close_;
}

}  // namespace peltrix::savefile
