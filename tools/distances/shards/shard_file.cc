/*
 * Writes and reads the binary file that holds the pair counts of one part of a run, and words the
 * difference between two sets of options. A file is a header, one record a pair and a trailer,
 * with its numbers mostly in a form of seven bits a byte. The encoders only build strings; the
 * checksum is kept by their caller and passed in for the trailer. On reading, Open must succeed
 * first, then Next is called until it gives no counts, which is when the trailer and checksum are
 * verified. The reading helpers share one buffer, whose bytes enter the checksum as they are
 * dropped from it.
 */
#include "distances/shards/shard_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/counted.h"
#include "common/problem.h"
#include "distances/kernel/pair_kernel.h"
#include "distances/kernel/site_planes.h"
#include "distances/shards/shard_plan.h"

namespace peltrix::dist {
namespace {

// Being odd, it loses nothing when multiplied modulo 2^64: two different hashes stay different.
constexpr std::uint64_t kFnvPrime = 0x100000001b3u;
// The size of the reader's buffer and so the most asked of one read(); the single bytes of the
// numbers are then taken from memory.
constexpr std::size_t kReadSize = std::size_t{1} << 20;
// The largest number of sequences: pairs are numbered (i, j) in 32 bits.
constexpr std::uint64_t kMaxSequences = 0xffffffffu;

// Writes seven bits a byte, lowest first, with the top bit set on all but the last byte. 300
// becomes 0xAC 0x02, and a 64-bit value takes at most ten bytes.
void AppendVarint(std::uint64_t value, std::string& out) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void AppendText(std::string_view text, std::string& out) {
  AppendVarint(text.size(), out);
  out.append(text);
}

void AppendFlag(bool flag, std::string& out) {
  AppendVarint(flag ? 1 : 0, out);
}

// The value is written even when absent, as 0, so a reader always takes two numbers. The flag
// tells a given 0 (1, 0) from none (0, 0).
void AppendOptional(const std::optional<std::uint64_t>& value,
                    std::string& out) {
  AppendFlag(value.has_value(), out);
  AppendVarint(value.value_or(0), out);
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// A range as --range gives it: "FROM-TO", either end left out when it was
// not given, or "the whole length".
std::string RangeText(const FigureOptions& options) {
  if (!options.range_from && !options.range_to) return "the whole length";
  const auto end = [](const std::optional<std::uint64_t>& value) {
    return value ? std::to_string(*value) : std::string();
  };
  return end(options.range_from) + "-" + end(options.range_to);
}

std::string GapText(std::string_view gaps) {
  return gaps.empty() ? "the default (A, C, G, T compared)" : Quoted(gaps);
}

std::string UracilText(bool rna) {
  return rna ? "U read as T" : "U as a letter";
}

std::string DeletionText(bool complete) {
  return complete ? "complete deletion" : "pairwise deletion";
}

std::string LengthsText(bool lengths) {
  return lengths ? "with gap-run lengths (--format report)"
                 : "without gap-run lengths";
}

}  // namespace

// Hashes the stream in words of eight bytes, lowest byte first, and keeps an unfinished word for
// the next call. The result depends on the bytes alone and not on how they were split among calls,
// which the reader needs, as its buffer is emptied at other places than the writer's strings end.
void Checksum::Update(std::string_view bytes) {
  total_bytes_ += bytes.size();
  std::size_t k = 0;
  // Completes the word left by the last call first. After 3 bytes, a call with 13 uses 5 of them
  // here and the other 8 as a word of their own below.
  while (pending_bytes_ != 0 && k < bytes.size()) {
    pending_ |= std::uint64_t{static_cast<unsigned char>(bytes[k++])}
                << (8 * pending_bytes_);
    if (++pending_bytes_ == 8) {
      hash_ = (hash_ ^ pending_) * kFnvPrime;
      pending_ = 0;
      pending_bytes_ = 0;
    }
  }
  for (; k + 8 <= bytes.size(); k += 8) {
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      word |= std::uint64_t{static_cast<unsigned char>(bytes[k + b])}
              << (8 * b);
    }
    hash_ = (hash_ ^ word) * kFnvPrime;
  }
  for (; k < bytes.size(); ++k) {
    pending_ |= std::uint64_t{static_cast<unsigned char>(bytes[k])}
                << (8 * pending_bytes_);
    ++pending_bytes_;
  }
}

// Spells the number out byte by byte, so the result is the same whatever the machine's byte order.
void Checksum::UpdateNumber(std::uint64_t value) {
  char bytes[8];
  for (std::size_t b = 0; b < 8; ++b) {
    bytes[b] = static_cast<char>((value >> (8 * b)) & 0xff);
  }
  Update(std::string_view(bytes, 8));
}

// Works on a copy of the hash, so more bytes may be added afterwards. The total length is mixed in
// because an unfinished word is filled with zeros: without it, a trailing zero byte would go
// unnoticed.
std::uint64_t Checksum::Value() const {
  std::uint64_t hash = hash_;
  if (pending_bytes_ != 0) hash = (hash ^ pending_) * kFnvPrime;
  return (hash ^ total_bytes_) * kFnvPrime;
}

// Covers names and planes rather than the input's text, so inputs that differ only in layout but
// give the same names and planes get the same value.
std::uint64_t InputChecksum(std::span<const std::string> names,
                            const SitePlanes& planes) {
  Checksum checksum;
  checksum.UpdateNumber(names.size());
  checksum.UpdateNumber(planes.length());
  const std::size_t words = planes.blocks() * kBlockWords;
  for (std::size_t s = 0; s < names.size() && s < planes.size(); ++s) {
    // The size goes before the name so that the names \"ab\", \"c\" and \"a\", \"bc\" do not feed
    // the same bytes.
    checksum.UpdateNumber(names[s].size());
    checksum.Update(names[s]);
    const std::uint64_t* sequence = planes.Sequence(s);
    for (std::size_t w = 0; w < words; ++w) checksum.UpdateNumber(sequence[w]);
  }
  return checksum.Value();
}

// Sorts and drops repeats, so that the same set given in another order compares equal: \"?-?\"
// becomes \"-?\".
std::string CanonicalGapCharacters(std::string_view characters) {
  std::string sorted(characters);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return sorted;
}

// Names only the first difference found, with the value of `a` before that of `b`, and gives an
// empty string when there is none. Gap characters are compared as strings, so both sides should
// have gone through CanonicalGapCharacters.
std::string OptionDifference(const FigureOptions& a, const FigureOptions& b) {
  if (a.gap_characters != b.gap_characters) {
    return "--gap: " + GapText(a.gap_characters) + ", not " +
           GapText(b.gap_characters);
  }
  if (a.rna != b.rna) {
    return "--rna: " + UracilText(a.rna) + ", not " + UracilText(b.rna);
  }
  if (a.complete_deletion != b.complete_deletion) {
    return "--complete-deletion: " + DeletionText(a.complete_deletion) +
           ", not " + DeletionText(b.complete_deletion);
  }
  if (a.range_from != b.range_from || a.range_to != b.range_to) {
    return "--range: " + RangeText(a) + ", not " + RangeText(b);
  }
  if (a.min_sites != b.min_sites) {
    return "--min-sites: " + std::to_string(a.min_sites) + ", not " +
           std::to_string(b.min_sites);
  }
  if (a.gap_run_lengths != b.gap_run_lengths) {
    return LengthsText(a.gap_run_lengths) + ", not " +
           LengthsText(b.gap_run_lengths);
  }
  return "";
}

// Fields carry no names or tags, so their order is the format: a change here needs the same change
// in ShardReader::Open. The number of names stands near the front, the names themselves at the
// end.
std::string EncodeShardHeader(const ShardHeader& header) {
  std::string out(kShardMagic);
  AppendVarint(header.input_checksum, out);
  AppendVarint(header.names.size(), out);
  AppendVarint(header.length, out);
  AppendFlag(header.from_save_file, out);
  AppendText(header.options.gap_characters, out);
  AppendFlag(header.options.rna, out);
  AppendFlag(header.options.complete_deletion, out);
  AppendOptional(header.options.range_from, out);
  AppendOptional(header.options.range_to, out);
  AppendVarint(header.options.min_sites, out);
  AppendFlag(header.options.gap_run_lengths, out);
  AppendVarint(header.part_of.part, out);
  AppendVarint(header.part_of.parts, out);
  AppendVarint(header.pairs.begin, out);
  AppendVarint(header.pairs.end, out);
  for (const std::string& name : header.names) AppendText(name, out);
  return out;
}

// The lengths in `runs` get no count of their own. A reader takes gap_runs of them when the
// header's flag says that lengths are present, so `runs` must hold exactly that many, or be empty
// when the flag is off.
void AppendShardRecord(const SiteCounts& counts,
                       std::span<const std::int64_t> runs, std::string& out) {
  AppendVarint(counts.sites, out);
  AppendVarint(counts.transitions, out);
  AppendVarint(counts.transversions, out);
  AppendVarint(counts.gap_runs, out);
  for (const std::int64_t run : runs) {
    AppendVarint(static_cast<std::uint64_t>(run), out);
  }
}

// `runs` holds the lengths of all the pairs in one row, and each pair takes the next gap_runs of
// them; it must hold at least their sum. A null pointer writes the counts alone.
void AppendShardRecords(std::span<const SiteCounts> counts,
                        const std::vector<std::int64_t>* runs,
                        std::string& out) {
  std::size_t run = 0;
  for (const SiteCounts& pair : counts) {
    std::span<const std::int64_t> own;
    if (runs != nullptr) {
      own = std::span<const std::int64_t>(*runs).subspan(run, pair.gap_runs);
      run += pair.gap_runs;
    }
    AppendShardRecord(pair, own, out);
  }
}

// `checksum` must have taken in all bytes before the trailer, the header included, because that is
// what the reader compares it with.
std::string EncodeShardTrailer(std::uint64_t records,
                               const Checksum& checksum) {
  std::string out(kShardEndMagic);
  AppendVarint(records, out);
  const std::uint64_t value = checksum.Value();
  // Eight plain bytes, lowest first, instead of the variable form, so the checksum always takes
  // the same room.
  for (std::size_t b = 0; b < 8; ++b) {
    out.push_back(static_cast<char>((value >> (8 * b)) & 0xff));
  }
  return out;
}

ShardReader::~ShardReader() {
  if (fd_ >= 0) close(fd_);
}

// A failed read takes the place of whatever the caller wanted to say. The helpers only return
// false, so without this a disk error would be reported as a truncated or damaged file.
std::string ShardReader::Named(std::string_view what) const {
  if (read_error_) return *read_error_;
  return path_ + ": " + std::string(what);
}

// Drops the consumed bytes, moves the rest to the front and reads more behind them. Success with
// an empty buffer means the end of the file.
tools::Failure ShardReader::Fill() {
  // The bytes read so far count in the checksum once they are consumed;
  // the consumed ones are dropped here, so they are counted first.
  checksum_.Update(std::string_view(buffer_.data(), buffer_begin_));
  std::memmove(buffer_.data(), buffer_.data() + buffer_begin_,
               buffer_end_ - buffer_begin_);
  buffer_end_ -= buffer_begin_;
  buffer_begin_ = 0;
  // One read that brings bytes is enough, however few they are; the callers come back for more. An
  // interrupted read is tried again.
  while (!at_end_ && buffer_end_ < buffer_.size()) {
    const ssize_t got =
        read(fd_, buffer_.data() + buffer_end_, buffer_.size() - buffer_end_);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Named(std::string("cannot read: ") + std::strerror(errno));
    }
    if (got == 0) {
      at_end_ = true;
    } else {
      buffer_end_ += static_cast<std::size_t>(got);
      break;
    }
  }
  return std::nullopt;
}

// False means either the end of the file or a failed read; read_error_ is set only for the second.
bool ShardReader::ReadByte(unsigned char& byte) {
  if (buffer_begin_ == buffer_end_) {
    if (tools::Failure failed = Fill()) {
      read_error_ = std::move(failed);
      return false;
    }
    if (buffer_begin_ == buffer_end_) return false;
  }
  byte = static_cast<unsigned char>(buffer_[buffer_begin_++]);
  return true;
}

// Takes what the buffer holds and refills it as often as needed, so `count` may exceed the
// buffer's size. After a failure `bytes` keeps the part that was read.
bool ShardReader::ReadBytes(std::size_t count, std::string& bytes) {
  bytes.clear();
  while (bytes.size() < count) {
    if (buffer_begin_ == buffer_end_) {
      if (tools::Failure failed = Fill()) {
        read_error_ = std::move(failed);
        return false;
      }
      if (buffer_begin_ == buffer_end_) return false;
    }
    const std::size_t take =
        std::min(count - bytes.size(), buffer_end_ - buffer_begin_);
    bytes.append(buffer_.data() + buffer_begin_, take);
    buffer_begin_ += take;
  }
  return true;
}

// The reverse of AppendVarint, adding seven bits a step from the lowest up. On failure `error`
// says why, without the file's path, which Named puts in front.
bool ShardReader::ReadVarint(std::uint64_t& value, std::string& error) {
  value = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    unsigned char byte = 0;
    if (!ReadByte(byte)) {
      error = read_error_ ? "unreadable" : "truncated";
      return false;
    }
    const std::uint64_t bits = byte & 0x7f;
    // Nine bytes carry 63 bits, so the tenth has room for one more; a larger value there would not
    // fit in 64 bits.
    if (shift == 63 && bits > 1) break;
    value |= bits << shift;
    if ((byte & 0x80) == 0) return true;
  }
  error = "damaged: a number is too long";
  return false;
}

bool ShardReader::ReadFlag(bool& flag, std::string& error) {
  std::uint64_t value = 0;
  if (!ReadVarint(value, error)) return false;
  if (value > 1) {
    error = "damaged: a flag is neither 0 nor 1";
    return false;
  }
  flag = value == 1;
  return true;
}

// The size is checked before anything is read, so a damaged one cannot make the reader gather more
// than the file could hold.
bool ShardReader::ReadText(std::string& text, std::uint64_t most,
                           std::string& error) {
  std::uint64_t size = 0;
  if (!ReadVarint(size, error)) return false;
  // A text can be no longer than the file that holds it.
  if (size > most || size > file_size_) {
    error = "damaged: a text is longer than the file";
    return false;
  }
  if (!ReadBytes(static_cast<std::size_t>(size), text)) {
    error = "truncated";
    return false;
  }
  return true;
}

// Reads everything up to the first record and checks it before Next relies on it. After a failure
// the descriptor stays open until the destructor closes it.
tools::Failure ShardReader::Open(const std::string& path) {
  path_ = path;
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0)
    return Named(std::string("cannot open: ") + std::strerror(errno));
  struct stat status {};
  if (fstat(fd_, &status) != 0) {
    return Named(std::string("cannot read: ") + std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) return Named("is a directory");
  file_size_ = static_cast<std::uint64_t>(status.st_size);
  buffer_.resize(kReadSize);

  std::string magic;
  if (!ReadBytes(kShardMagic.size(), magic) || magic != kShardMagic) {
    return Named("not a shard file of peltrix-dist");
  }
  std::string error;
  ShardHeader& h = header_;
  std::uint64_t sequences = 0;
  // The chain stops at the first failure, so `error` keeps its cause. A set of distinct characters
  // has at most 256 of them, hence the limit on that text.
  bool read = ReadVarint(h.input_checksum, error) &&
              ReadVarint(sequences, error) && ReadVarint(h.length, error) &&
              ReadFlag(h.from_save_file, error) &&
              ReadText(h.options.gap_characters, 256, error) &&
              ReadFlag(h.options.rna, error) &&
              ReadFlag(h.options.complete_deletion, error);
  for (std::optional<std::uint64_t>* end :
       {&h.options.range_from, &h.options.range_to}) {
    bool given = false;
    std::uint64_t value = 0;
    // The number is read even when the flag is 0, since the writer puts it there in either case;
    // skipping it would shift every later field.
    read = read && ReadFlag(given, error) && ReadVarint(value, error);
    if (read && given) *end = value;
  }
  read = read && ReadVarint(h.options.min_sites, error) &&
         ReadFlag(h.options.gap_run_lengths, error) &&
         ReadVarint(h.part_of.part, error) &&
         ReadVarint(h.part_of.parts, error) &&
         ReadVarint(h.pairs.begin, error) && ReadVarint(h.pairs.end, error);
  if (!read) return Named(error + " within its header");
  // The tests run from left to right, so PairCount and PartPairs only see values already found in
  // range. With fewer than 2^32 sequences the number of pairs stays below 2^63.
  if (sequences > kMaxSequences || h.part_of.parts < 1 ||
      h.part_of.parts > kMaxParts || h.part_of.part < 1 ||
      h.part_of.part > h.part_of.parts ||
      h.pairs != PartPairs(PairCount(sequences), h.part_of)) {
    return Named("damaged header: its part and pairs do not agree");
  }
  // Each name takes at least one byte, so a count beyond the file's size
  // is damage, not a reason to make room for that many.
  if (sequences > file_size_) return Named("damaged header: too many names");
  h.names.resize(static_cast<std::size_t>(sequences));
  for (std::string& name : h.names) {
    if (!ReadText(name, file_size_, error)) {
      return Named(error + " within its names");
    }
  }
  return std::nullopt;
}

// Gives up to `most` pairs a call, and no pairs once all are read. `most` must be at least 1,
// because an empty batch is taken as the end. Counts are handed out before the checksum can be
// compared, so a caller may rely on them only after the call that succeeds with none.
tools::Failure ShardReader::Next(std::size_t most,
                                 std::vector<SiteCounts>& counts,
                                 std::vector<std::int64_t>& runs) {
  counts.clear();
  runs.clear();
  // Further calls after the end succeed with no pairs and do not read the trailer again.
  if (finished_) return std::nullopt;
  const std::uint64_t total = header_.pairs.size();
  std::string error;
  while (counts.size() < most && records_read_ < total) {
    SiteCounts pair;
    if (!ReadVarint(pair.sites, error) ||
        !ReadVarint(pair.transitions, error) ||
        !ReadVarint(pair.transversions, error) ||
        !ReadVarint(pair.gap_runs, error)) {
      if (error == "truncated") {
        return Named("truncated: it ends after " +
                     std::to_string(records_read_) + " of its " +
                     tools::Counted(total, "pair"));
      }
      return Named(error);
    }
    // Counts no pair of the alignment can have: the file was changed.
    if (pair.sites > header_.length || pair.transversions > pair.sites ||
        pair.transitions > pair.sites - pair.transversions ||
        pair.gap_runs > header_.length) {
      // Transversions are compared with the sites before being subtracted from them, so the
      // difference cannot wrap below zero. With 10 sites and 4 transversions, 7 transitions are
      // refused, as only 6 sites are left.
      return Named("damaged: pair " + std::to_string(records_read_ + 1) +
                   " has impossible counts");
    }
    if (header_.options.gap_run_lengths) {
      // gap_runs was found to be at most the alignment's length above, which bounds how many
      // lengths a damaged record can add.
      for (std::uint64_t r = 0; r < pair.gap_runs; ++r) {
        std::uint64_t size = 0;
        if (!ReadVarint(size, error)) {
          return Named(error == "truncated"
                           ? "truncated: it ends within pair " +
                                 std::to_string(records_read_ + 1) + " of " +
                                 std::to_string(total)
                           : error);
        }
        if (size > header_.length) {
          return Named("damaged: pair " + std::to_string(records_read_ + 1) +
                       " has an impossible gap run");
        }
        runs.push_back(static_cast<std::int64_t>(size));
      }
    }
    counts.push_back(pair);
    // Counted only when the whole record is in, so the messages above can give the number of
    // complete pairs, and the damaged one as that number plus one.
    ++records_read_;
  }
  // The trailer waits for the call after the last pairs, so that those pairs are returned first. A
  // part without pairs comes here on its first call.
  if (counts.empty()) {
    if (tools::Failure failed = ReadTrailer()) return failed;
    finished_ = true;
  }
  return std::nullopt;
}

tools::Failure ShardReader::ReadTrailer() {
  // Brings the checksum up to the last byte of the records, as Fill would, and leaves the
  // trailer's first bytes at the front of the buffer.
  checksum_.Update(std::string_view(buffer_.data(), buffer_begin_));
  std::memmove(buffer_.data(), buffer_.data() + buffer_begin_,
               buffer_end_ - buffer_begin_);
  buffer_end_ -= buffer_begin_;
  buffer_begin_ = 0;
  // Taken before any byte of the trailer is consumed, because a later Fill adds such bytes to
  // checksum_.
  const std::uint64_t expected = checksum_.Value();
  // The trailer's bytes are not part of the checksum: read them with the
  // checksum left as it is now.
  const Checksum body = checksum_;
  std::string magic;
  std::string error;
  std::uint64_t records = 0;
  std::string stored;
  if (!ReadBytes(kShardEndMagic.size(), magic)) {
    return Named("truncated: its " +
                 tools::Counted(header_.pairs.size(), "pair") +
                 " are there but its trailer is not");
  }
  if (magic != kShardEndMagic) {
    // Either cause looks the same from here: the bytes after the last expected record are not the
    // trailer's mark.
    return Named("damaged: more records than its " +
                 tools::Counted(header_.pairs.size(), "pair") +
                 ", or no trailer after them");
  }
  if (!ReadVarint(records, error) || !ReadBytes(8, stored)) {
    return Named("truncated within its trailer");
  }
  checksum_ = body;
  // Compared before the checksum, so that a wrong number of records gets the more exact message.
  if (records != header_.pairs.size()) {
    return Named("damaged: its trailer counts " +
                 tools::Counted(records, "pair") + ", its header " +
                 std::to_string(header_.pairs.size()));
  }
  std::uint64_t value = 0;
  // Puts the value together lowest byte first, as EncodeShardTrailer wrote it.
  for (std::size_t b = 0; b < 8; ++b) {
    value |= std::uint64_t{static_cast<unsigned char>(stored[b])} << (8 * b);
  }
  if (value != expected) {
    return Named("damaged: its checksum does not match its contents");
  }
  unsigned char extra = 0;
  if (ReadByte(extra)) return Named("damaged: bytes after its trailer");
  return std::nullopt;
}

}  // namespace peltrix::dist
