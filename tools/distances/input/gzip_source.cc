#include "distances/input/gzip_source.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace peltrix::dist {
namespace {

constexpr std::size_t kChunkBytes = 1 << 18;

}  // namespace

GzipSource::~GzipSource() {
  if (file_ != nullptr) (void)gzclose(file_);
}

std::optional<std::string> GzipSource::Open(int fd, std::string shown) {
  shown_ = std::move(shown);
  file_ = gzdopen(fd, "rb");
  if (file_ == nullptr) {
    ::close(fd);
    return "cannot open " + shown_ + ": out of memory";
  }
  (void)gzbuffer(file_, kChunkBytes);
  return std::nullopt;
}

long GzipSource::Read(void* into, std::size_t size) {
  const int got = gzread(file_, into, static_cast<unsigned>(size));
  if (got < 0) return -1;
  if (got == 0 && Broken()) return -1;
  return got;
}

int GzipSource::Peek() {
  const int c = gzgetc(file_);
  if (c >= 0) (void)gzungetc(c, file_);
  return c;
}

bool GzipSource::Broken() {
  int error = Z_OK;
  (void)gzerror(file_, &error);
  return error != Z_OK && error != Z_STREAM_END;
}

std::string GzipSource::Failure() {
  int error = Z_OK;
  const char* text = gzerror(file_, &error);
  if (error == Z_ERRNO)
    return "cannot read " + shown_ + ": " + std::strerror(errno);
  return "cannot read " + shown_ + ": " + (text != nullptr ? text : "failed");
}

bool GzipByteSource::Read(std::span<unsigned char> bytes) {
  while (!bytes.empty()) {
    const long got = input_.Read(bytes.data(), bytes.size());
    if (got <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace peltrix::dist
