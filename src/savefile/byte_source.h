#ifndef PELTRIX_SAVEFILE_BYTE_SOURCE_H_
#define PELTRIX_SAVEFILE_BYTE_SOURCE_H_

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "store/file_identity.h"

namespace peltrix::savefile {

// An open file read from front to back in units of one byte.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills all of `bytes` with the next bytes of the file. False when the
  // file ends first or a read fails: a short read is a failure. What a
  // failed read left in `bytes` is unspecified.
  virtual bool Read(std::span<unsigned char> bytes) = 0;
  // Closes the file; false when closing fails. Read fails once closed.
  virtual bool Close() = 0;
  // The file of the file system being read; not known by default.
  virtual store::FileIdentity Identity() const { return {}; }
};

// How an attempt to open a save file by name ended.
enum class OpenStatus {
  kOpened,
  kCannotOpen,      // no such file, no permission, a bad name
  kNotRegularFile,  // a directory, a FIFO, a device: closed again
};

// A file of the file system, opened for reading only.
class PosixFileSource : public ByteSource {
 public:
  PosixFileSource() = default;
  // Closes a file still open, ignoring the result.
  ~PosixFileSource() override;
  PosixFileSource(const PosixFileSource&) = delete;
  PosixFileSource& operator=(const PosixFileSource&) = delete;

  // Opens `name` as given, relative names from the current directory. The
  // open does not wait, so a FIFO without a writer cannot hang it. Anything
  // but a regular file is closed again at once. A name holding a NUL byte
  // cannot be opened.
  OpenStatus Open(const std::string& name);

  // Retries interrupted and partial reads until `bytes` is full; a read
  // that the break key interrupts fails at once.
  bool Read(std::span<unsigned char> bytes) override;
  bool Close() override;
  // The device and inode of the file opened last.
  store::FileIdentity Identity() const override { return identity_; }

  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  store::FileIdentity identity_;
};

// A file held in memory, for tests and fuzzing. It can be told to fail:
// a read that reaches byte offset `fail_from` fails, and so can Close.
class MemorySource : public ByteSource {
 public:
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}

  // Reads that would need the byte at `offset` or later fail.
  void FailReadsFrom(std::size_t offset) { fail_from_ = offset; }
  void FailClose() { fail_close_ = true; }

  bool Read(std::span<unsigned char> bytes) override;
  bool Close() override;

  // Bytes delivered so far.
  std::size_t position() const { return position_; }
  bool closed() const { return closed_; }
  int reads() const { return reads_; }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
  std::size_t fail_from_ = kNever;
  bool fail_close_ = false;
  bool closed_ = false;
  int reads_ = 0;
};

}  // namespace peltrix::savefile

#endif  // PELTRIX_SAVEFILE_BYTE_SOURCE_H_
