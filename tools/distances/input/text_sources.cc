/*
 * Fills a caller's buffer from a plain file by position, or from a gzip stream in order, behind
 * one interface. Both loops gather short reads until the size is reached, the input ends or a read
 * fails, and note the outcome in the piece.
 */
#include "distances/input/text_sources.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace peltrix::dist {

FileSource::FileSource(int fd, std::uint64_t start, std::uint64_t size,
                       std::string shown)
    : fd_(fd), start_(start), size_(size), shown_(std::move(shown)) {}

FileSource::~FileSource() { ::close(fd_); }

void FileSource::Read(char* into, std::size_t size, std::uint64_t offset,
                      Piece& piece) {
  while (piece.got < size) {
    // pread leaves the file position alone, so threads can share fd_. With start 100, offset 50
    // and 20 bytes got, the next read is at 170.
    const ssize_t got =
        ::pread(fd_, into + piece.got, size - piece.got,
                static_cast<off_t>(start_ + offset + piece.got));
    if (got > 0) {
      piece.got += static_cast<std::size_t>(got);
    } else if (got == 0) {
      return;
    } else if (errno != EINTR) {
      piece.failed = true;
      // Kept at once, as later calls may overwrite errno before Failure is asked.
      piece.error = errno;
      return;
    }
  }
}

std::string FileSource::Failure(const Piece& piece) {
  return "cannot read " + shown_ + ": " + std::strerror(piece.error);
}

void StreamSource::Read(char* into, std::size_t size, std::uint64_t /*offset*/,
                        Piece& piece) {
  while (piece.got < size) {
    // One request takes at most 2^30 bytes; the loop asks for the rest.
    const long got = input_.Read(
        into + piece.got, std::min<std::size_t>(size - piece.got, 1 << 30));
    if (got < 0) {
      piece.failed = true;
      return;
    }
    if (got == 0) return;
    piece.got += static_cast<std::size_t>(got);
  }
}

std::string StreamSource::Failure(const Piece& /*piece*/) {
  return input_.Failure();
}

}  // namespace peltrix::dist
