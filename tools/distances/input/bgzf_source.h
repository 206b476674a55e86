#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_BGZF_SOURCE_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_BGZF_SOURCE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "distances/input/text_sources.h"

namespace peltrix::dist {

// A file of BGZF blocks, as bgzip writes them: gzip members of at most
// 64 KiB, each naming its own size in its header and the size of its data
// in its trailer. The blocks are found once, from their headers and
// trailers alone, so that any part of the data can be decompressed on its
// own, on many threads at once.
class BgzfSource : public TextSource {
 public:
  BgzfSource() = default;
  ~BgzfSource() override;
  BgzfSource(const BgzfSource&) = delete;
  BgzfSource& operator=(const BgzfSource&) = delete;

  // True, taking `fd` (which the source then closes), when the bytes of
  // the regular file `fd` from `start` to its end are whole BGZF blocks;
  // false, leaving `fd` open and untouched, otherwise (plain gzip, a cut
  // file, anything else), for the one-thread reader to read or refuse.
  bool Open(int fd, off_t start, std::string shown);

  bool Parallel() const override { return true; }
  std::uint64_t Size() const override { return size_; }
  void Read(char* into, std::size_t size, std::uint64_t offset,
            Piece& piece) override;
  std::string Failure(const Piece& piece) override;
  std::uint64_t ReadStart(std::uint64_t offset) const override;

  // The first byte of the data, or -1 when there is none or it cannot be
  // read.
  int First();

  // Gives the file back, open, to be read another way.
  void Release() { fd_ = -1; }

 private:
  struct Block {
    std::uint64_t at = 0;   // in the file
    std::uint64_t out = 0;  // in the data
    std::uint32_t bytes = 0;
    std::uint32_t data_bytes = 0;
  };
  // Decompresses block `k`, whose bytes are `bytes`, into `into` (room
  // for its data): 0, or -1 when the data are broken.
  int Inflate(std::size_t k, const unsigned char* bytes, char* into,
              void* decompressor) const;

  int fd_ = -1;
  std::string shown_;
  std::vector<Block> blocks_;
  std::uint64_t size_ = 0;
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_BGZF_SOURCE_H_
