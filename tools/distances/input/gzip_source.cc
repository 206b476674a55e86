/*
 * Reads a descriptor as a stream of bytes, decompressed when the input begins with the gzip magic
 * and copied as it is otherwise. Raw input waits in one buffer between begin_ and end_, which Fill
 * refills and both ways of reading drain. The first Read settles the format for good, and Peek
 * holds back one byte that the next Read delivers. Reads may be short, with 0 for the end and -1
 * for a failure; GzipByteSource repeats them to fill a whole span.
 */
#include "distances/input/gzip_source.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/problem.h"

namespace peltrix::dist {
namespace {

constexpr std::size_t kChunkBytes = 1 << 18;

constexpr unsigned char kGzipMagic0 = 0x1F;
constexpr unsigned char kGzipMagic1 = 0x8B;

}  // namespace

GzipSource::~GzipSource() {
  if (stream_ready_) (void)inflateEnd(&stream_);
  if (fd_ >= 0) ::close(fd_);
}

// Takes over the descriptor, which the destructor closes. Nothing is read yet, so a bad input
// shows only at the first Read or Peek.
tools::Failure GzipSource::Open(int fd, std::string shown) {
  fd_ = fd;
  shown_ = std::move(shown);
  buffer_.resize(kChunkBytes);
  return std::nullopt;
}

std::string GzipSource::Failure() const {
  return failure_.empty() ? "cannot read " + shown_ + ": failed" : failure_;
}

// Keeps the first reason given, and returns -1 so that a reader can return the call itself.
long GzipSource::Fail(const std::string& reason) {
  if (failure_.empty()) failure_ = "cannot read " + shown_ + ": " + reason;
  return -1;
}

// The place in the raw input, not in the decompressed data: with buffer_offset_ 262144 and begin_
// 10 it is 262154.
std::uint64_t GzipSource::Offset() const { return buffer_offset_ + begin_; }

// True only when at least one byte was added; after false, Broken() tells a failure from the end.
// Callers come with fewer than 2 bytes untaken, so there is room to read into: a read of 0 bytes
// would pass for the end.
bool GzipSource::Fill() {
  if (input_ended_ || Broken()) return false;
  if (begin_ == end_) {
    buffer_offset_ += end_;
    begin_ = end_ = 0;
  } else if (end_ == buffer_.size()) {
    // Keep what is not taken at the front (at most a few bytes: a
    // member's start being looked at).
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    buffer_offset_ += begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    const ssize_t got =
        ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      (void)Fail(std::strerror(errno));
      return false;
    }
    if (got == 0) {
      input_ended_ = true;
      return false;
    }
    end_ += static_cast<std::size_t>(got);
    return true;
  }
}

long GzipSource::ReadPlain(unsigned char* into, std::size_t size) {
  if (begin_ == end_ && !Fill()) return Broken() ? -1 : 0;
  const std::size_t n = std::min(size, end_ - begin_);
  std::memcpy(into, buffer_.data() + begin_, n);
  begin_ += n;
  return static_cast<long>(n);
}

// Loops until there is output, the input ends or a fault is found. Members that follow one another
// come out as one stream.
long GzipSource::Inflate(unsigned char* into, std::size_t size) {
  for (;;) {
    if (!in_member_) {
      // Between members: the end of the input, or the start of another.
      while (end_ - begin_ < 2 && Fill()) {
      }
      if (Broken()) return -1;
      if (begin_ == end_) return 0;
      if (end_ - begin_ < 2 || buffer_[begin_] != kGzipMagic0 ||
          buffer_[begin_ + 1] != kGzipMagic1) {
        return Fail("the bytes from offset " + std::to_string(Offset()) +
                    " follow the gzip data but begin no gzip member");
      }
      if (!stream_ready_) {
        // 16 + 15: a gzip header and trailer around a 32 KiB window.
        if (inflateInit2(&stream_, 16 + 15) != Z_OK)
          return Fail("out of memory");
        // Set up once, then only reset for each later member; the destructor relies on this flag
        // to free it.
        stream_ready_ = true;
      } else if (inflateReset(&stream_) != Z_OK) {
        return Fail("out of memory");
      }
      in_member_ = true;
    }
    // Past the last byte of the input, inflate may still hold output it
    // had no room for: the member is cut short only once that is out.
    const bool more_input = begin_ < end_ || Fill();
    if (Broken()) return -1;
    stream_.next_in = buffer_.data() + begin_;
    stream_.avail_in = static_cast<uInt>(end_ - begin_);
    stream_.next_out = into;
    // zlib counts in uInt, so one call is held to 1 GiB and a larger request gets a short read.
    stream_.avail_out =
        static_cast<uInt>(std::min<std::size_t>(size, std::size_t{1} << 30));
    const int status = inflate(&stream_, Z_NO_FLUSH);
    const std::size_t taken = (end_ - begin_) - stream_.avail_in;
    const auto made = static_cast<long>(stream_.next_out - into);
    if (status == Z_STREAM_END) {
      begin_ += taken;
      // Z_BUF_ERROR means only that no progress was possible, not damage; the checks below decide
      // whether the input was cut short.
      in_member_ = false;
    } else if (status == Z_OK || status == Z_BUF_ERROR) {
      begin_ += taken;
    } else {
      // begin_ has not moved yet, so the bytes zlib took are added here.
      const std::uint64_t at = Offset() + taken;
      return Fail("the gzip data are damaged at offset " + std::to_string(at) +
                  (stream_.msg != nullptr
                       ? std::string(" (") + stream_.msg + ")"
                       : std::string()));
    }
    if (made > 0) return made;
    if (!more_input && in_member_) {
      return Fail("the gzip data end inside a member, at offset " +
                  std::to_string(Offset()) + ": the file is cut short");
    }
  }
}

long GzipSource::Read(void* into, std::size_t size) {
  if (Broken()) return -1;
  if (size == 0) return 0;
  auto* out = static_cast<unsigned char*>(into);
  // The peeked byte is delivered alone, whatever size was asked for.
  if (peeked_ >= 0) {
    out[0] = static_cast<unsigned char>(peeked_);
    peeked_ = -1;
    return 1;
  }
  if (!started_) {
    started_ = true;
    // One read may bring a single byte, as from a pipe. Input of fewer than 2 bytes counts as
    // plain.
    while (end_ - begin_ < 2 && Fill()) {
    }
    if (Broken()) return -1;
    gzip_ = end_ - begin_ >= 2 && buffer_[begin_] == kGzipMagic0 &&
            buffer_[begin_ + 1] == kGzipMagic1;
  }
  return gzip_ ? Inflate(out, size) : ReadPlain(out, size);
}

// Repeated calls give the same byte until a Read takes it; -1 stands for both the end and a
// failure.
int GzipSource::Peek() {
  if (peeked_ >= 0) return peeked_;
  unsigned char c = 0;
  if (Read(&c, 1) != 1) return -1;
  peeked_ = c;
  return c;
}

// False when the input ends or fails first, with the front of the span perhaps already written.
bool GzipByteSource::Read(std::span<unsigned char> bytes) {
  while (!bytes.empty()) {
    const long got = input_.Read(bytes.data(), bytes.size());
    if (got <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace peltrix::dist
