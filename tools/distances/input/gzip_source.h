#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_GZIP_SOURCE_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_GZIP_SOURCE_H_

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/problem.h"
#include "savefile/byte_source.h"

namespace peltrix::dist {

// An open input read on one thread: decompressed on the fly when it begins
// as gzip data does, read as it is otherwise. Gzip data are one member or
// several one after another, each checked whole (its CRC and length): a
// damaged member, data that end inside one, or bytes after the last one
// that begin no member are a failure naming the offset in the input, so no
// sequence is ever lost in silence.
class GzipSource {
 public:
  GzipSource() = default;
  ~GzipSource();
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  // Reads from `fd`, which it closes, showing the input as `shown`; an
  // error message otherwise.
  tools::Failure Open(int fd, std::string shown);

  // Reads up to `size` bytes; 0 at the end, -1 on failure (see Failure).
  long Read(void* into, std::size_t size);

  // The next byte without taking it, or -1 at the end or on failure.
  int Peek();

  // True once a read failed.
  bool Broken() const { return !failure_.empty(); }

  // The message for a failed read, naming the input.
  std::string Failure() const;

  const std::string& shown() const { return shown_; }

 private:
  // Reads more of the input behind what is buffered; false at its end or
  // on failure.
  bool Fill();
  // Fails with `reason`, naming the input; gives -1.
  long Fail(const std::string& reason);
  long ReadPlain(unsigned char* into, std::size_t size);
  long Inflate(unsigned char* into, std::size_t size);
  // The offset in the input of the next byte not yet taken.
  std::uint64_t Offset() const;

  int fd_ = -1;
  std::string shown_;
  std::string failure_;
  bool started_ = false;
  bool gzip_ = false;
  bool stream_ready_ = false;  // inflateInit2 was called
  bool in_member_ = false;     // within a member not yet ended
  z_stream stream_{};
  std::vector<unsigned char> buffer_;
  std::size_t begin_ = 0;  // the bytes of buffer_ not taken: [begin_, end_)
  std::size_t end_ = 0;
  std::uint64_t buffer_offset_ = 0;  // the input offset of buffer_[0]
  bool input_ended_ = false;
  int peeked_ = -1;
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
