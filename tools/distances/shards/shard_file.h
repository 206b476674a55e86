#ifndef PELTRIX_TOOLS_DISTANCES_SHARDS_SHARD_FILE_H_
#define PELTRIX_TOOLS_DISTANCES_SHARDS_SHARD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/problem.h"
#include "distances/kernel/pair_kernel.h"
#include "distances/kernel/site_planes.h"
#include "distances/shards/shard_plan.h"

// The shard file: the counts of one part of the pairs of a run, written by
// `peltrix-dist --shard K/N` and put back together by `peltrix-dist merge`.
//
// Layout. Every number is an unsigned LEB128 varint (7 bits a byte, low
// bits first, the high bit set on every byte but the last; at most 10
// bytes); a text is its length in bytes as a varint, then its bytes; a flag
// is a varint 0 or 1.
//
//   header   the 8 bytes "PXSHARD2"
//            input checksum                     (see InputChecksum)
//            sequences n, positions a sequence
//            from a save file                   flag
//            the options that change figures:
//              gap characters                   text, sorted, no repeats;
//                                               empty: the bases alone
//                                               are compared
//              U read as T                      flag
//              complete deletion                flag
//              range given, from                flag, number (0 if not)
//              range given, to                  flag, number (0 if not)
//              min sites                        number
//              gap-run lengths in the records   flag
//            part K, parts N
//            first pair, end of pairs           the pair indexes [first, end)
//                                               of a whole run
//            n names                            texts, in input order
//   records  one a pair, in the order of a whole run, from the first pair:
//            sites, transitions, transversions, gap runs; with gap-run
//            lengths the lengths of its closed gap runs (gap runs of them)
//   trailer  the 8 bytes "PXSHEND1", the number of records, and the
//            checksum of every byte before the trailer as 8 bytes, low
//            byte first.
//
// A shard is whole when its trailer is there, its record count is the size
// of its pair range and its checksum matches: a shard cut short, or with
// anything appended or changed, is refused.
namespace peltrix::dist {

inline constexpr std::string_view kShardMagic = "PXSHARD2";
inline constexpr std::string_view kShardEndMagic = "PXSHEND1";

// A 64-bit checksum of a stream of bytes, the same however the stream is cut
// into calls of Update: FNV-1a taken over little-endian 64-bit words (the
// last one filled with zero bytes), the byte count mixed in at the end.
class Checksum {
 public:
  void Update(std::string_view bytes);
  void UpdateNumber(std::uint64_t value);  // its 8 bytes, low byte first
  std::uint64_t Value() const;

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
  std::uint64_t pending_ = 0;  // the bytes of an unfinished word
  std::size_t pending_bytes_ = 0;
  std::uint64_t total_bytes_ = 0;
};

// The checksum of an input as read: n and the length, then for each
// sequence its name (length and bytes) and its codes, in the bit-plane form
// the counting uses (which holds each position's code once).
std::uint64_t InputChecksum(std::span<const std::string> names,
                            const SitePlanes& planes);

// The options that change the figures of a pair.
struct FigureOptions {
  // --gap; empty for the default rule, which compares the bases alone.
  std::string gap_characters;
  bool rna = false;
  bool complete_deletion = false;
  std::optional<std::uint64_t> range_from;
  std::optional<std::uint64_t> range_to;
  std::uint64_t min_sites = 0;
  bool gap_run_lengths = false;  // the records carry gap-run lengths

  friend bool operator==(const FigureOptions&, const FigureOptions&) = default;
};

// The gap characters as a shard records them: sorted, without repeats.
std::string CanonicalGapCharacters(std::string_view characters);

// The first option in which `a` and `b` differ, as the user sees it
// ("--complete-deletion: given, not given"); empty when they are equal.
std::string OptionDifference(const FigureOptions& a, const FigureOptions& b);

struct ShardHeader {
  std::uint64_t input_checksum = 0;
  std::uint64_t length = 0;  // positions a sequence
  bool from_save_file = false;
  FigureOptions options;
  ShardSpec part_of;
  PairRange pairs;
  std::vector<std::string> names;
};

// The bytes of `header`.
std::string EncodeShardHeader(const ShardHeader& header);

// Appends the records of consecutive pairs: `counts` in order and, when
// `runs` is not null, the lengths of the closed gap runs of all of them one
// pair after the other (counts[k].gap_runs of them for pair k).
void AppendShardRecords(std::span<const SiteCounts> counts,
                        const std::vector<std::int64_t>* runs,
                        std::string& out);

// Appends the record of one pair: `counts` and, when the shard carries
// them, its gap-run lengths `runs` (counts.gap_runs of them).
void AppendShardRecord(const SiteCounts& counts,
                       std::span<const std::int64_t> runs, std::string& out);

// The trailer after `records` records; `checksum` has seen every byte
// before it.
std::string EncodeShardTrailer(std::uint64_t records, const Checksum& checksum);

// Reads a shard file from its start, a batch of records at a time, checking
// it as it goes. Every failure is a message naming the file and what is
// wrong with it.
class ShardReader {
 public:
  ShardReader() = default;
  ~ShardReader();
  ShardReader(const ShardReader&) = delete;
  ShardReader& operator=(const ShardReader&) = delete;

  // Opens `path` and reads its header.
  tools::Failure Open(const std::string& path);
  const ShardHeader& header() const { return header_; }
  const std::string& path() const { return path_; }

  // The next at most `most` records into `counts` (and the gap-run lengths
  // into `runs`, one pair after the other), replacing their contents. After
  // the last record it reads and checks the trailer and the end of the
  // file; `counts` is empty once the whole shard was read and found whole.
  tools::Failure Next(std::size_t most, std::vector<SiteCounts>& counts,
                      std::vector<std::int64_t>& runs);

 private:
  tools::Failure Fill();
  bool ReadByte(unsigned char& byte);
  bool ReadVarint(std::uint64_t& value, std::string& error);
  bool ReadText(std::string& text, std::uint64_t most, std::string& error);
  bool ReadFlag(bool& flag, std::string& error);
  bool ReadBytes(std::size_t count, std::string& bytes);
  tools::Failure ReadTrailer();
  std::string Named(std::string_view what) const;

  std::string path_;
  int fd_ = -1;
  std::uint64_t file_size_ = 0;
  std::vector<char> buffer_;
  std::size_t buffer_begin_ = 0;  // the unread bytes of buffer_
  std::size_t buffer_end_ = 0;
  bool at_end_ = false;
  tools::Failure read_error_;  // the first failed read
  Checksum checksum_;
  ShardHeader header_;
  std::uint64_t records_read_ = 0;
  bool finished_ = false;
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_SHARDS_SHARD_FILE_H_
