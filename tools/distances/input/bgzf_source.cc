#include "distances/input/bgzf_source.h"

#include <errno.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

namespace peltrix::dist {
namespace {

// A block's fixed header: the gzip magic, deflate, only FEXTRA set, the
// time, the extra flags, the system and the length of the extra field.
constexpr std::size_t kFixedHeader = 12;
constexpr std::size_t kTrailer = 8;  // CRC-32 and the size of the data
constexpr std::size_t kMostBlockBytes = std::size_t{1} << 16;
// The file is scanned for its blocks this much at a time.
constexpr std::size_t kScanBytes = std::size_t{1} << 20;
// Blocks read from the file at once.
constexpr std::size_t kBlocksARead = 64;
// The error of a block whose data are not what its header and trailer say.
constexpr int kBroken = -1;

std::uint32_t Little16(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1])
                                                 << 8;
}

std::uint32_t Little32(const unsigned char* at) {
  return Little16(at) | Little16(at + 2) << 16;
}

// Reads `size` bytes at `at` of `fd` into `into`; errno is set when false.
bool ReadWhole(int fd, unsigned char* into, std::size_t size,
               std::uint64_t at) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t part =
        ::pread(fd, into + got, size - got, static_cast<off_t>(at + got));
    if (part > 0) {
      got += static_cast<std::size_t>(part);
    } else if (part == 0) {
      errno = EIO;  // the file became shorter
      return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

// The size of the BGZF block whose first `have` bytes are at `at` (all of
// its header when it is one), or 0 when they are no such header.
std::size_t BlockBytes(const unsigned char* at, std::size_t have) {
  if (have < kFixedHeader || at[0] != 0x1F || at[1] != 0x8B || at[2] != 8 ||
      at[3] != 4)
    return 0;
  const std::size_t extra = Little16(at + 10);
  if (have < kFixedHeader + extra) return 0;
  // The subfields of the extra field: BC names the block's size less one.
  for (std::size_t k = 0; k + 4 <= extra;) {
    const unsigned char* field = at + kFixedHeader + k;
    const std::size_t length = Little16(field + 2);
    if (field[0] == 'B' && field[1] == 'C' && length == 2 &&
        k + 4 + length <= extra) {
      const std::size_t bytes = Little16(field + 4) + std::size_t{1};
      return bytes >= kFixedHeader + extra + kTrailer ? bytes : 0;
    }
    k += 4 + length;
  }
  return 0;
}

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const {
    libdeflate_free_decompressor(d);
  }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, FreeDecompressor>;

}  // namespace

BgzfSource::~BgzfSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool BgzfSource::Open(int fd, off_t start, std::string shown) {
  struct stat status {};
  if (start < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size <= start)
    return false;
  const auto end = static_cast<std::uint64_t>(status.st_size);
  std::vector<unsigned char> chunk(kScanBytes + kMostBlockBytes);
  std::uint64_t chunk_at = 0;
  std::size_t chunk_have = 0;
  std::vector<Block> blocks;
  std::uint64_t out = 0;
  for (auto at = static_cast<std::uint64_t>(start); at < end;) {
    // The whole block at `at` in the chunk, a block being at most 64 KiB.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(kMostBlockBytes, end - at));
    if (at < chunk_at || at + want > chunk_at + chunk_have) {
      chunk_at = at;
      chunk_have = static_cast<std::size_t>(
          std::min<std::uint64_t>(chunk.size(), end - at));
      if (!ReadWhole(fd, chunk.data(), chunk_have, chunk_at)) return false;
    }
    const unsigned char* const head = chunk.data() + (at - chunk_at);
    const std::size_t bytes = BlockBytes(head, want);
    if (bytes == 0 || bytes > want) return false;
    const std::uint32_t data_bytes = Little32(head + bytes - 4);
    if (data_bytes > kMostBlockBytes) return false;
    blocks.push_back(
        Block{at, out, static_cast<std::uint32_t>(bytes), data_bytes});
    out += data_bytes;
    at += bytes;
  }
  fd_ = fd;
  shown_ = std::move(shown);
  blocks_ = std::move(blocks);
  size_ = out;
  return true;
}

int BgzfSource::Inflate(std::size_t k, const unsigned char* bytes, char* into,
                        void* decompressor) const {
  const Block& block = blocks_[k];
  // Checked when the blocks were found; the file may have changed since.
  if (BlockBytes(bytes, block.bytes) != block.bytes) return kBroken;
  const std::size_t head = kFixedHeader + Little16(bytes + 10);
  const std::size_t deflated = block.bytes - head - kTrailer;
  if (libdeflate_deflate_decompress(
          static_cast<libdeflate_decompressor*>(decompressor), bytes + head,
          deflated, into, block.data_bytes, nullptr) != LIBDEFLATE_SUCCESS)
    return kBroken;
  return libdeflate_crc32(0, into, block.data_bytes) ==
                 Little32(bytes + block.bytes - kTrailer)
             ? 0
             : kBroken;
}

void BgzfSource::Read(char* into, std::size_t size, std::uint64_t offset,
                      Piece& piece) {
  const std::uint64_t end = std::min(size_, offset + size);
  if (offset >= end) return;
  const Decompressor decompressor(libdeflate_alloc_decompressor());
  if (!decompressor) {
    piece.failed = true;
    piece.error = ENOMEM;
    return;
  }
  const auto after = [](std::uint64_t at, const Block& block) {
    return at < block.out;
  };
  // The last block that begins at or before `offset`, and the first that
  // begins at or after `end`.
  std::size_t k = static_cast<std::size_t>(
      std::upper_bound(blocks_.begin(), blocks_.end(), offset, after) -
      blocks_.begin() - 1);
  const auto last = static_cast<std::size_t>(
      std::upper_bound(blocks_.begin() + static_cast<std::ptrdiff_t>(k),
                       blocks_.end(), end - 1, after) -
      blocks_.begin());
  std::vector<unsigned char> raw;
  std::vector<char> part;
  std::uint64_t at = offset;
  while (k < last) {
    // The next blocks in one read: they lie one after the other.
    const std::size_t group = std::min(last, k + kBlocksARead);
    const std::uint64_t from = blocks_[k].at;
    raw.resize(static_cast<std::size_t>(blocks_[group - 1].at +
                                        blocks_[group - 1].bytes - from));
    if (!ReadWhole(fd_, raw.data(), raw.size(), from)) {
      piece.failed = true;
      piece.error = errno;
      return;
    }
    for (; k < group; ++k) {
      const Block& block = blocks_[k];
      const unsigned char* const bytes = raw.data() + (block.at - from);
      const std::uint64_t block_end = block.out + block.data_bytes;
      if (block_end <= at) continue;  // an empty block
      int error = 0;
      if (block.out == at && block_end <= end) {
        error = Inflate(k, bytes, into + (at - offset), decompressor.get());
      } else {
        // Only a part of the block is asked for.
        part.resize(block.data_bytes);
        error = Inflate(k, bytes, part.data(), decompressor.get());
        if (error == 0) {
          std::memcpy(into + (at - offset), part.data() + (at - block.out),
                      static_cast<std::size_t>(std::min(block_end, end) - at));
        }
      }
      if (error != 0) {
        piece.failed = true;
        piece.error = error;
        return;
      }
      at = std::min(block_end, end);
      piece.got = static_cast<std::size_t>(at - offset);
    }
  }
}

std::uint64_t BgzfSource::ReadStart(std::uint64_t offset) const {
  const auto block = std::upper_bound(
      blocks_.begin(), blocks_.end(), offset,
      [](std::uint64_t at, const Block& b) { return at < b.out; });
  return block == blocks_.begin() ? 0 : std::prev(block)->out;
}

std::string BgzfSource::Failure(const Piece& piece) {
  if (piece.error == kBroken)
    return "cannot read " + shown_ + ": broken compressed data";
  return "cannot read " + shown_ + ": " + std::strerror(piece.error);
}

int BgzfSource::First() {
  char byte = 0;
  Piece piece;
  Read(&byte, 1, 0, piece);
  return piece.got == 1 ? static_cast<unsigned char>(byte) : -1;
}

}  // namespace peltrix::dist
