#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_TEXT_SOURCES_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_TEXT_SOURCES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "distances/input/gzip_source.h"

namespace peltrix::dist {

// A part of the text as read: the bytes it got (fewer than asked for only
// at the end of the input or on a failure), and where its headers begin.
struct Piece {
  std::size_t at = 0;
  std::size_t size = 0;
  std::size_t got = 0;
  bool failed = false;
  int error = 0;
  std::vector<std::size_t> headers;
};

// Where the text comes from.
class TextSource {
 public:
  virtual ~TextSource() = default;
  // True when parts may be read at once on several threads.
  virtual bool Parallel() const = 0;
  // The size of the whole input when known, otherwise 0.
  virtual std::uint64_t Size() const { return 0; }
  // Reads `size` bytes, those at `offset` from the start of the input
  // (the next ones for a stream), into `into`, counting them in `piece`.
  virtual void Read(char* into, std::size_t size, std::uint64_t offset,
                    Piece& piece) = 0;
  virtual std::string Failure(const Piece& piece) = 0;
  // Where a read that takes the byte at `offset` best begins, at or before
  // it (a source of blocks: where that byte's block begins).
  virtual std::uint64_t ReadStart(std::uint64_t offset) const { return offset; }
};

// A plain file, read in parts on many threads.
class FileSource : public TextSource {
 public:
  // The `size` bytes of `fd`, which it closes, from `start` on.
  FileSource(int fd, std::uint64_t start, std::uint64_t size,
             std::string shown);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool Parallel() const override { return true; }
  std::uint64_t Size() const override { return size_; }
  void Read(char* into, std::size_t size, std::uint64_t offset,
            Piece& piece) override;
  std::string Failure(const Piece& piece) override;

 private:
  int fd_;
  std::uint64_t start_;
  std::uint64_t size_;
  std::string shown_;
};

// Gzip data or standard input, read on one thread.
class StreamSource : public TextSource {
 public:
  explicit StreamSource(GzipSource& input) : input_(input) {}
  bool Parallel() const override { return false; }
  void Read(char* into, std::size_t size, std::uint64_t offset,
            Piece& piece) override;
  std::string Failure(const Piece& piece) override;

 private:
  GzipSource& input_;
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_TEXT_SOURCES_H_
