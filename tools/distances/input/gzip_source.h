#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_GZIP_SOURCE_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_GZIP_SOURCE_H_

#include <zlib.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "savefile/byte_source.h"

namespace peltrix::dist {

// An open input read on one thread, decompressed on the fly when it is gzip
// data (one member or several) and read as it is otherwise.
class GzipSource {
 public:
  GzipSource() = default;
  ~GzipSource();
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  // Reads from `fd`, which it closes, showing the input as `shown`; an
  // error message otherwise.
  std::optional<std::string> Open(int fd, std::string shown);

  // Reads up to `size` bytes; 0 at the end, -1 on failure (see Failure).
  long Read(void* into, std::size_t size);

  // The next byte without taking it, or -1 at the end.
  int Peek();

  // True when the data so far were not whole (a cut or broken gzip stream).
  bool Broken();

  // The message for a failed read, naming the input.
  std::string Failure();

  const std::string& shown() const { return shown_; }

 private:
  gzFile file_ = nullptr;
  std::string shown_;
};

// The save-file loader reads through this.
class GzipByteSource : public savefile::ByteSource {
 public:
  explicit GzipByteSource(GzipSource& input) : input_(input) {}
  bool Read(std::span<unsigned char> bytes) override;
  bool Close() override { return true; }

 private:
  GzipSource& input_;
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_GZIP_SOURCE_H_
