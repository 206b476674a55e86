/*
 * Turns a PartialSummary into one string of bytes and reads it back, through a layout that both
 * directions walk in the same order. Encoding appends numbers and texts to a growing string, then
 * closes it with an end mark and a checksum of what came before. Decoding settles that trailer
 * first, then moves a Cursor through the header, names, groups, records and bins, and tests counts
 * and indexes before they size or index anything. The fields carry no tags, so a change to the
 * order or width of one in the encoder needs the same change in the decoder.
 */
#include "distances/summary/summary_file.h"

#include <bit>
#include <cmath>
#include <cstddef>

namespace peltrix::dist {
namespace {

constexpr std::uint64_t kNone = kNoSequence;

// Shifts and masks instead of copying memory, so the bytes do not depend on the host's byte order:
// 258 (0x0102) is written as 02 01 and six zero bytes.
void PutNumber(std::uint64_t value, std::string& out) {
  for (int b = 0; b < 8; ++b) {
    out.push_back(static_cast<char>((value >> (8 * b)) & 0xff));
  }
}

// The bits are kept rather than a decimal form, so a distance comes back exactly, infinities
// included.
void PutDistance(double value, std::string& out) {
  PutNumber(std::bit_cast<std::uint64_t>(value), out);
}

void PutText(std::string_view text, std::string& out) {
  PutNumber(text.size(), out);
  out += text;
}

// Takes 16 bytes whether or not there is a value; the flag tells a given 0 from none.
void PutOptional(const std::optional<std::uint64_t>& value, std::string& out) {
  PutNumber(value.has_value() ? 1 : 0, out);
  PutNumber(value.value_or(0), out);
}

// Reads the numbers and texts of the layout from the front of `bytes`;
// the first failure stays.
class Cursor {
 public:
  // Only a view is kept, so the bytes must outlive the cursor.
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  bool Number(std::uint64_t& value) {
    // at_ never passes the end, so the subtraction cannot wrap. A failed read leaves both `value`
    // and the position as they were.
    if (bytes_.size() - at_ < 8) return Fail("truncated");
    value = 0;
    for (int b = 0; b < 8; ++b) {
      // By way of unsigned char, a byte of 0x80 counts as 128 and not as a negative number.
      value |= std::uint64_t{static_cast<unsigned char>(bytes_[at_ + b])}
               << (8 * b);
    }
    at_ += 8;
    return true;
  }

  bool Flag(bool& flag) {
    std::uint64_t value = 0;
    if (!Number(value)) return false;
    if (value > 1) return Fail("damaged: a flag is neither 0 nor 1");
    flag = value == 1;
    return true;
  }

  bool Distance(double& value) {
    std::uint64_t bits = 0;
    if (!Number(bits)) return false;
    value = std::bit_cast<double>(bits);
    return true;
  }

  // The size is compared with what is left, not added to at_, because a huge size could wrap the
  // sum. When it is too large the position already stands after the size, so a later read may
  // still succeed; failed() is what tells that the values cannot be used.
  bool Text(std::string& text) {
    std::uint64_t size = 0;
    if (!Number(size)) return false;
    if (size > bytes_.size() - at_) return Fail("truncated");
    text.assign(bytes_.substr(at_, static_cast<std::size_t>(size)));
    at_ += static_cast<std::size_t>(size);
    return true;
  }

  bool Optional(std::optional<std::uint64_t>& value) {
    bool given = false;
    std::uint64_t number = 0;
    // The number is read even after a flag of 0, which keeps the cursor in step with PutOptional;
    // it is then dropped.
    if (!Flag(given) || !Number(number)) return false;
    value.reset();
    if (given) value = number;
    return true;
  }

  // At most this many items of `size` bytes each can still follow.
  std::uint64_t Room(std::size_t size) const {
    // Dividing the rest avoids multiplying a count from the file by `size`, which could overflow.
    // `size` must not be 0.
    return (bytes_.size() - at_) / size;
  }

  std::size_t at() const { return at_; }
  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }

  // Returns false so that a reader can record the failure and return in one statement.
  bool Fail(std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
    return false;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::string failure_;
};

// A sequence index of n sequences, or none.
bool SequenceOrNone(std::uint64_t value, std::uint64_t n) {
  return value < n || value == kNone;
}

// The figures of a record that no run can give: a distance that is not a
// number beside a sequence, counts no pair can have.
bool PlausibleFigures(const SequenceExtremes& e, std::uint64_t length) {
  const SiteCounts& c = e.nearest_counts;
  // Beside "none" the K is not looked at.
  const auto distance = [](std::uint32_t s, double k) {
    return s == kNoSequence || std::isfinite(k);
  };
  // Transversions are held to the sites before they are subtracted from them, so the difference
  // cannot wrap: with 10 sites and 4 transversions, at most 6 transitions pass.
  return distance(e.nearest, e.nearest_k) && distance(e.other, e.other_k) &&
         distance(e.farthest, e.farthest_k) && c.sites <= length &&
         c.transversions <= c.sites &&
         c.transitions <= c.sites - c.transversions;
}

}  // namespace

bool IsPartialSummary(std::string_view bytes) {
  return bytes.starts_with(kPartialMagic);
}

// The number of names stands for n throughout: the groups of the sequences, the extremes, sums and
// pair counts, and with a threshold the links, must have as many entries. The links must already
// be flattened, since the decoder refuses others.
std::string EncodePartialSummary(const PartialSummary& partial) {
  const std::size_t n = partial.names.size();
  const SummaryState& state = partial.state;
  std::string out(kPartialMagic);
  PutNumber(partial.input_checksum, out);
  PutNumber(n, out);
  PutNumber(partial.length, out);
  PutNumber(partial.from_save_file ? 1 : 0, out);
  PutText(partial.options.gap_characters, out);
  PutNumber(partial.options.complete_deletion ? 1 : 0, out);
  PutOptional(partial.options.range_from, out);
  PutOptional(partial.options.range_to, out);
  PutNumber(partial.options.min_sites, out);
  PutNumber(partial.threshold.has_value() ? 1 : 0, out);
  PutDistance(partial.threshold.value_or(0), out);
  PutNumber(partial.part_of.part, out);
  PutNumber(partial.part_of.parts, out);
  PutNumber(partial.pairs.begin, out);
  PutNumber(partial.pairs.end, out);
  PutText(partial.prefix, out);
  for (const std::string& name : partial.names) PutText(name, out);
  PutNumber(partial.groups.names.size(), out);
  for (const std::string& name : partial.groups.names) PutText(name, out);
  for (const std::uint32_t group : partial.groups.of) PutNumber(group, out);
  for (std::size_t s = 0; s < n; ++s) {
    const SequenceExtremes& e = state.extremes[s];
    PutNumber(e.nearest, out);
    PutDistance(e.nearest_k, out);
    PutNumber(e.nearest_counts.sites, out);
    PutNumber(e.nearest_counts.transitions, out);
    PutNumber(e.nearest_counts.transversions, out);
    PutNumber(e.other, out);
    PutDistance(e.other_k, out);
    PutNumber(e.farthest, out);
    PutDistance(e.farthest_k, out);
    PutNumber(state.within_sums[s].low, out);
    PutNumber(state.within_sums[s].high, out);
    PutNumber(state.within_pairs[s], out);
    if (partial.threshold) PutNumber(state.links[s], out);
  }
  // No length goes before the bins, so the reader relies on its own state having as many.
  for (const std::uint64_t count : state.within_bins) PutNumber(count, out);
  for (const std::uint64_t count : state.between_bins) PutNumber(count, out);
  PutNumber(state.between_pairs, out);
  for (const std::uint64_t count : state.left_out) PutNumber(count, out);
  // Taken before the end mark is appended, as the decoder checks the body without its trailer.
  Checksum checksum;
  checksum.Update(out);
  out += kPartialEndMagic;
  PutNumber(checksum.Value(), out);
  return out;
}

tools::Failure DecodePartialSummary(std::string_view bytes,
                                    std::string_view shown,
                                    PartialSummary& partial) {
  const auto named = [&](std::string_view what) {
    return std::string(shown) + ": " + std::string(what);
  };
  if (!IsPartialSummary(bytes)) {
    return named("not a partial summary of peltrix-dist summary --shard");
  }
  // The trailer first: a file cut short or changed is named as such
  // before anything in it is believed.
  const std::size_t trailer = kPartialEndMagic.size() + 8;
  // The size is tested first, since the subtraction after it would wrap for fewer than 16 bytes;
  // the least accepted here is 24, the opening mark and the trailer.
  if (bytes.size() < kPartialMagic.size() + trailer ||
      bytes.substr(bytes.size() - trailer, kPartialEndMagic.size()) !=
          kPartialEndMagic) {
    return named("truncated: its trailer is not at its end");
  }
  const std::string_view body = bytes.substr(0, bytes.size() - trailer);
  Checksum checksum;
  checksum.Update(body);
  std::uint64_t stored = 0;
  Cursor end(bytes.substr(bytes.size() - 8));
  if (!end.Number(stored) || stored != checksum.Value()) {
    return named("damaged: its checksum does not match its contents");
  }

  // Up to here a failure leaves the caller's `partial` untouched; from here on it may be left
  // partly filled.
  partial = PartialSummary{};
  Cursor in(body.substr(kPartialMagic.size()));
  std::uint64_t n = 0;
  std::uint64_t has_threshold = 0;
  double threshold = 0;
  FigureOptions& options = partial.options;
  // The results of these reads are ignored because the cursor keeps its first failure, which is
  // asked for once after the header.
  in.Number(partial.input_checksum);
  in.Number(n);
  in.Number(partial.length);
  in.Flag(partial.from_save_file);
  in.Text(options.gap_characters);
  in.Flag(options.complete_deletion);
  in.Optional(options.range_from);
  in.Optional(options.range_to);
  in.Number(options.min_sites);
  in.Number(has_threshold);
  in.Distance(threshold);
  in.Number(partial.part_of.part);
  in.Number(partial.part_of.parts);
  in.Number(partial.pairs.begin);
  in.Number(partial.pairs.end);
  in.Text(partial.prefix);
  if (in.failed()) return named(in.failure() + " within its header");
  if (has_threshold > 1 || (has_threshold == 1 && !std::isfinite(threshold))) {
    return named("damaged header: its threshold is not a number");
  }
  if (has_threshold == 1) partial.threshold = threshold;
  // The tests run left to right, so PartPairs is asked only about a part from 1 to `parts`. The
  // bound on n keeps every index below the value that means none.
  if (n > kNoSequence || partial.part_of.parts < 1 ||
      partial.part_of.parts > kMaxParts || partial.part_of.part < 1 ||
      partial.part_of.part > partial.part_of.parts ||
      partial.pairs != PartPairs(PairCount(n), partial.part_of)) {
    return named("damaged header: its part and pairs do not agree");
  }
  // Each name takes 8 bytes at least: a count beyond the file is damage.
  if (n > in.Room(8)) return named("damaged header: too many names");
  partial.names.resize(static_cast<std::size_t>(n));
  for (std::string& name : partial.names) in.Text(name);
  std::uint64_t group_count = 0;
  in.Number(group_count);
  if (in.failed()) return named(in.failure() + " within its names");
  // A group's name also takes 8 bytes at least. Sequences need at least one group, and without
  // sequences there can be none.
  if (group_count > n || group_count > in.Room(8) ||
      (n > 0 && group_count == 0)) {
    return named("damaged: its number of groups cannot be");
  }
  partial.groups.names.resize(static_cast<std::size_t>(group_count));
  for (std::string& name : partial.groups.names) in.Text(name);
  partial.groups.of.resize(static_cast<std::size_t>(n));
  for (std::uint32_t& group : partial.groups.of) {
    std::uint64_t value = 0;
    in.Number(value);
    // A read past the end leaves 0 here, which passes because a sequence implies a group; the
    // truncation is reported after the loop.
    if (value >= group_count) {
      return named("damaged: a sequence is of a group that is not there");
    }
    group = static_cast<std::uint32_t>(value);
  }
  if (in.failed()) return named(in.failure() + " within its groups");

  const bool links = partial.threshold.has_value();
  // Twelve numbers a record, or 13 with a link: 96 or 104 bytes. Testing the room for n of them
  // before EmptySummary bounds what is allocated, and means that no read within the records loop
  // runs out of bytes.
  const std::size_t record_bytes = (links ? 13 : 12) * 8;
  if (n > in.Room(record_bytes)) return named("truncated within its records");
  SummaryState& state = partial.state;
  state = EmptySummary(static_cast<std::size_t>(n), links);
  for (std::size_t s = 0; s < n; ++s) {
    SequenceExtremes& e = state.extremes[s];
    std::uint64_t nearest = 0;
    std::uint64_t other = 0;
    std::uint64_t farthest = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    in.Number(nearest);
    in.Distance(e.nearest_k);
    in.Number(e.nearest_counts.sites);
    in.Number(e.nearest_counts.transitions);
    in.Number(e.nearest_counts.transversions);
    in.Number(other);
    in.Distance(e.other_k);
    in.Number(farthest);
    in.Distance(e.farthest_k);
    in.Number(low);
    in.Number(high);
    in.Number(state.within_pairs[s]);
    if (links) {
      // Records come in order, so an earlier root has been checked already. With links 0, 0, 2 so
      // far, the fourth record may give 0, 2 or itself, but not 1, whose own link is 0.
      std::uint64_t root = 0;
      in.Number(root);
      // Flattened: each points at its cluster's first sequence, which
      // points at itself.
      if (root > s || state.links[root] != root) {
        return named("damaged: record " + std::to_string(s + 1) +
                     " has an impossible cluster");
      }
      state.links[s] = static_cast<std::uint32_t>(root);
    }
    // Narrowed before the range test, which therefore looks at the 64-bit values: 2^32 would
    // narrow to 0 and pass for the first sequence.
    e.nearest = static_cast<std::uint32_t>(nearest);
    e.other = static_cast<std::uint32_t>(other);
    e.farthest = static_cast<std::uint32_t>(farthest);
    state.within_sums[s] = {low, high};
    if (!SequenceOrNone(nearest, n) || !SequenceOrNone(other, n) ||
        !SequenceOrNone(farthest, n) || !PlausibleFigures(e, partial.length)) {
      return named("damaged: record " + std::to_string(s + 1) +
                   " has impossible figures");
    }
  }
  for (std::uint64_t& count : state.within_bins) in.Number(count);
  for (std::uint64_t& count : state.between_bins) in.Number(count);
  in.Number(state.between_pairs);
  for (std::uint64_t& count : state.left_out) in.Number(count);
  if (in.failed()) return named(in.failure() + " within its records");
  // The cursor began after the opening mark, so that mark's size is taken off the body's before
  // the two are compared.
  if (in.at() != body.size() - kPartialMagic.size()) {
    return named("damaged: bytes after its last count");
  }
  return std::nullopt;
}

}  // namespace peltrix::dist
