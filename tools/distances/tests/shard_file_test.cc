/*
 * Encodes small shards in memory, writes them to a temporary directory and reads them back through
 * ShardReader, whole, cut short, altered or random. ShardBytes lays out a header, the records and
 * a trailer, and ReadShard calls Open once and then Next until a batch comes back empty, giving
 * the first problem as text. An intact shard must return its header, counts and gap runs, while a
 * damaged one must yield a problem. The last tests work without files, on the two checksums and on
 * the wording of option differences.
 */
#include "distances/shards/shard_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "distances/kernel/pair_kernel.h"
#include "distances/kernel/site_planes.h"
#include "distances/shards/shard_plan.h"
#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// A shard of part 2 of 3 of 5 sequences: pairs [3, 6).
ShardHeader ExampleHeader(bool gap_run_lengths) {
  ShardHeader header;
  header.input_checksum = 0x0123456789abcdefu;
  header.length = 1000;
  header.from_save_file = true;
  header.options.gap_characters = "-N";
  header.options.complete_deletion = true;
  header.options.range_from = 5;
  header.options.min_sites = 300;
  header.options.gap_run_lengths = gap_run_lengths;
  header.part_of = ShardSpec{2, 3};
  // The header holds both the part and its range, so the two must agree. Five sequences make 10
  // pairs, and the three pairs of this range match the three records of kCounts.
  header.pairs = PartPairs(PairCount(5), header.part_of);
  // The names come back byte for byte: one holds 0xff, which occurs in no valid UTF-8 text, and
  // one is 200 letters long.
  header.names = {"one", "", "three \xff", std::string(200, 'x'), "five"};
  return header;
}

// The fourth figure of a record is its number of gap runs. Here they are 0, 3 and 1, which add up
// to the 4 lengths in kRuns, so the two constants must change together.
const std::vector<SiteCounts> kCounts = {
    {1000, 0, 0, 0}, {990, 17, 300, 3}, {0, 0, 0, 1}};
// The lengths of all pairs lie end to end: none for the first pair, then 1, 200 and 7 for the
// second and 9 for the third.
const std::vector<std::int64_t> kRuns = {1, 200, 7, 9};

std::string ShardBytes(const ShardHeader& header,
                       const std::vector<SiteCounts>& counts) {
  std::string bytes = EncodeShardHeader(header);
  // The lengths are written only if the header announces them, since the header is what tells a
  // reader whether to expect them.
  AppendShardRecords(counts, header.options.gap_run_lengths ? &kRuns : nullptr,
                     bytes);
  Checksum checksum;
  // Taken before the trailer is appended, so the checksum covers the header and the records but
  // not the trailer itself.
  checksum.Update(bytes);
  return bytes + EncodeShardTrailer(counts.size(), checksum);
}

// Reads the whole shard at `path`; the first problem, or std::nullopt.
std::optional<std::string> ReadShard(const std::string& path,
                                     ShardHeader* header = nullptr,
                                     std::vector<SiteCounts>* counts = nullptr,
                                     std::vector<std::int64_t>* runs = nullptr,
                                     std::size_t batch = 2) {
  ShardReader reader;
  if (std::optional<std::string> failed = reader.Open(path)) return failed;
  if (header != nullptr) *header = reader.header();
  std::vector<SiteCounts> some;
  std::vector<std::int64_t> some_runs;
  // The body runs at least once, so a shard without pairs still goes through Next. Reading goes on
  // to the empty batch because damage near the end, such as a changed trailer, shows only there.
  do {
    if (std::optional<std::string> failed =
            reader.Next(batch, some, some_runs)) {
      return failed;
    }
    if (counts != nullptr)
      counts->insert(counts->end(), some.begin(), some.end());
    if (runs != nullptr) {
      runs->insert(runs->end(), some_runs.begin(), some_runs.end());
    }
  } while (!some.empty());
  return std::nullopt;
}

TEST(ShardFile, ReadsBackWhatWasWritten) {
  TempDir dir;
  for (bool lengths : {false, true}) {
    // With three pairs, a batch of 1 gives 1 + 1 + 1 pairs, a batch of 2 gives 2 + 1, and a batch
    // of 1000 gives all three at once.
    for (std::size_t batch : {1, 2, 1000}) {
      SCOPED_TRACE(std::to_string(lengths) + " " + std::to_string(batch));
      const ShardHeader written = ExampleHeader(lengths);
      const std::string path = dir.File("part2.shard");
      ASSERT_TRUE(WriteFileBytes(path, ShardBytes(written, kCounts)));
      ShardHeader read;
      std::vector<SiteCounts> counts;
      std::vector<std::int64_t> runs;
      ASSERT_EQ(ReadShard(path, &read, &counts, &runs, batch), std::nullopt);
      EXPECT_EQ(read.input_checksum, written.input_checksum);
      EXPECT_EQ(read.length, written.length);
      EXPECT_EQ(read.from_save_file, written.from_save_file);
      EXPECT_EQ(read.options, written.options);
      EXPECT_EQ(read.part_of, written.part_of);
      EXPECT_EQ(read.pairs, written.pairs);
      EXPECT_EQ(read.names, written.names);
      EXPECT_EQ(counts, kCounts);
      // Without lengths the records still carry their run counts of 0, 3 and 1, but no length may
      // be handed out.
      EXPECT_EQ(runs, lengths ? kRuns : std::vector<std::int64_t>{});
    }
  }
}

TEST(ShardFile, AnEmptyPartIsAWholeShard) {
  TempDir dir;
  ShardHeader header = ExampleHeader(false);
  // Twenty parts of 10 pairs leave at least ten parts empty, and part 7 is one of them. The range
  // has to be computed anew, as ExampleHeader filled it in for part 2 of 3.
  header.part_of = ShardSpec{7, 20};
  header.pairs = PartPairs(PairCount(5), header.part_of);
  ASSERT_EQ(header.pairs.size(), 0u);
  const std::string path = dir.File("part7.shard");
  ASSERT_TRUE(WriteFileBytes(path, ShardBytes(header, {})));
  std::vector<SiteCounts> counts;
  EXPECT_EQ(ReadShard(path, nullptr, &counts), std::nullopt);
  EXPECT_TRUE(counts.empty());
}

TEST(ShardFile, EveryCutShortShardIsRefused) {
  TempDir dir;
  const std::string path = dir.File("cut.shard");
  const std::string whole = ShardBytes(ExampleHeader(true), kCounts);
  // Takes each proper prefix, from the empty file to the shard less its last byte.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(WriteFileBytes(path, whole.substr(0, size)));
    const std::optional<std::string> failed = ReadShard(path);
    ASSERT_TRUE(failed.has_value());
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the path.
    EXPECT_EQ(failed->rfind(path + ": ", 0), 0u) << *failed;
  }
  // Where the cut falls is said.
  const std::size_t header_size = EncodeShardHeader(ExampleHeader(true)).size();
  // Five bytes past the header hold the first record whole but not the second.
  ASSERT_TRUE(WriteFileBytes(path, whole.substr(0, header_size + 5)));
  EXPECT_EQ(ReadShard(path),
            path + ": truncated: it ends after 1 of its 3 pairs");
  // The names are the end of the header, so a cut three bytes before its end falls within them.
  ASSERT_TRUE(WriteFileBytes(path, whole.substr(0, header_size - 3)));
  EXPECT_EQ(ReadShard(path), path + ": truncated within its names");
  ASSERT_TRUE(WriteFileBytes(path, whole.substr(0, 20)));
  EXPECT_EQ(ReadShard(path), path + ": truncated within its header");
  // Taking 17 bytes off leaves the records complete. Taking a single byte off gives another
  // message, that the cut is within the trailer, as the merge tests check.
  ASSERT_TRUE(WriteFileBytes(path, whole.substr(0, whole.size() - 17)));
  EXPECT_EQ(ReadShard(path), path +
                                 ": truncated: its 3 pairs are there but its "
                                 "trailer is not");
}

TEST(ShardFile, EveryChangedByteIsRefused) {
  TempDir dir;
  const std::string path = dir.File("changed.shard");
  const std::string whole = ShardBytes(ExampleHeader(true), kCounts);
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (int flip : {0x01, 0x80}) {
      SCOPED_TRACE(std::to_string(at) + " " + std::to_string(flip));
      std::string changed = whole;
      // An exclusive or with a mask that is not zero always changes the byte, so no round can
      // write the intact shard by chance. The two masks try the lowest and the highest bit.
      changed[at] = static_cast<char>(changed[at] ^ flip);
      ASSERT_TRUE(WriteFileBytes(path, changed));
      ASSERT_NE(ReadShard(path), std::nullopt);
    }
  }
  // Here the whole shard is intact, so the extra byte is found only by looking past the trailer.
  ASSERT_TRUE(WriteFileBytes(path, whole + "x"));
  EXPECT_EQ(ReadShard(path), path + ": damaged: bytes after its trailer");
}

TEST(ShardFile, AnyDamageIsRefusedSafely) {
  // Random edits of a whole shard, and random bytes behind its magic: each
  // is read without reading past what the file holds, and refused.
  TempDir dir;
  const std::string path = dir.File("random.shard");
  const std::string whole = ShardBytes(ExampleHeader(true), kCounts);
  // The engine's output is fixed by the C++ standard, so the seed gives the same rounds on every
  // run and a failing round number can be replayed.
  std::mt19937_64 random(99);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = whole;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % bytes.size();
      switch (random() % 3) {
        case 0:
          bytes[at] = static_cast<char>(random());
          break;
        case 1:
          bytes.insert(at, 1, static_cast<char>(random()));
          break;
        default:
          // Removes 1 to 8 bytes, or fewer near the end, where erase stops at the end of the
          // string.
          bytes.erase(at, 1 + random() % 8);
          break;
      }
      // The next edit takes a remainder by the size, which must not be zero.
      if (bytes.empty()) bytes = "x";
    }
    // Every third round drops its edits and takes the magic followed by 0 to 299 random bytes.
    if (round % 3 == 0) {
      bytes = std::string(kShardMagic);
      for (std::size_t k = random() % 300; k > 0; --k) {
        bytes.push_back(static_cast<char>(random()));
      }
    }
    // Edits can cancel out, for instance when a byte is overwritten with its own value, and the
    // intact shard would rightly be read.
    if (bytes == whole) continue;
    SCOPED_TRACE(round);
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    // The batch size follows the round: the random bytes are read in batches of 1, the edited
    // shards in batches of 2 or 3.
    const std::optional<std::string> failed =
        ReadShard(path, nullptr, nullptr, nullptr, 1 + round % 3);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->rfind(path + ": ", 0), 0u) << *failed;
  }
}

TEST(ShardFile, NamesWhatIsNotAShard) {
  TempDir dir;
  const std::string missing = dir.File("missing.shard");
  EXPECT_EQ(ReadShard(missing),
            missing + ": cannot open: No such file or directory");
  EXPECT_EQ(ReadShard(dir.path()), dir.path() + ": is a directory");
  const std::string text = dir.File("out.tsv");
  ASSERT_TRUE(WriteFileBytes(text, "i\tj\tname_i\n"));
  EXPECT_EQ(ReadShard(text), text + ": not a shard file of peltrix-dist");
}

TEST(ShardChecksum, DoesNotDependOnHowTheBytesAreCut) {
  std::mt19937_64 random(7);
  std::string bytes(1000, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  Checksum whole;
  whole.Update(bytes);
  // Only 8 divides 1000. The other sizes leave a shorter last piece, such as 12 bytes after 76
  // pieces of 13.
  for (std::size_t piece : {1, 3, 8, 13, 999}) {
    Checksum cut;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      cut.Update(std::string_view(bytes).substr(at, piece));
    }
    // Value is asked of the same object in each round and more bytes are added to a copy later, so
    // it must not disturb the running state.
    EXPECT_EQ(cut.Value(), whole.Value()) << piece;
  }
  // Trailing zero bytes still count.
  Checksum longer = whole;
  longer.Update(std::string(1, '\0'));
  EXPECT_NE(longer.Value(), whole.Value());
}

TEST(InputChecksum, ChangesWithEveryNameAndCode) {
  const std::vector<unsigned char> a = {1, 2, 3, 4, 5, 6, 1};
  const std::vector<unsigned char> b = {4, 3, 2, 1, 5, 5, 6};
  const auto checksum =
      [](const std::vector<std::string>& names,
         const std::vector<std::vector<unsigned char>>& seqs) {
        SitePlanes planes(seqs.front().size());
        for (const auto& codes : seqs) EXPECT_TRUE(planes.Append(codes));
        return InputChecksum(names, planes);
      };
  const std::uint64_t base = checksum({"a", "b"}, {a, b});
  EXPECT_EQ(checksum({"a", "b"}, {a, b}), base);
  EXPECT_NE(checksum({"a", "c"}, {a, b}), base);
  EXPECT_NE(checksum({"ab", ""}, {a, b}), base);
  // Names and sequences are swapped together, so each name keeps its sequence and only the order
  // differs.
  EXPECT_NE(checksum({"b", "a"}, {b, a}), base);
  for (std::size_t p = 0; p < a.size(); ++p) {
    std::vector<unsigned char> changed = b;
    // Steps to the next code and from 6 back to 1, so the code stays within 1 to 6 and always
    // differs from before.
    changed[p] =
        changed[p] == 6 ? 1 : static_cast<unsigned char>(changed[p] + 1);
    EXPECT_NE(checksum({"a", "b"}, {a, changed}), base) << p;
  }
  EXPECT_NE(checksum({"a", "b", "c"}, {a, b, b}), base);
}

TEST(FigureOptions, NameTheFirstDifference) {
  FigureOptions base;
  FigureOptions other = base;
  // The first argument's setting is named first and the second's after "not". Each case starts
  // again from the base, so that a single option differs.
  EXPECT_EQ(OptionDifference(base, other), "");
  other.gap_characters = "-N";
  EXPECT_EQ(OptionDifference(other, base),
            "--gap: \"-N\", not the default (A, C, G, T compared)");
  other = base;
  other.rna = true;
  EXPECT_EQ(OptionDifference(other, base),
            "--rna: U read as T, not U as a letter");
  other = base;
  other.complete_deletion = true;
  EXPECT_EQ(OptionDifference(other, base),
            "--complete-deletion: complete deletion, not pairwise deletion");
  other = base;
  other.range_from = 10;
  EXPECT_EQ(OptionDifference(other, base),
            "--range: 10-, not the whole length");
  // The start of 10 set above is kept, so the open range 10- becomes 10-20.
  other.range_to = 20;
  EXPECT_EQ(OptionDifference(base, other),
            "--range: the whole length, not 10-20");
  other = base;
  other.min_sites = 50;
  EXPECT_EQ(OptionDifference(other, base), "--min-sites: 50, not 0");
  other = base;
  other.gap_run_lengths = true;
  EXPECT_EQ(OptionDifference(other, base),
            "with gap-run lengths (--format report), not without gap-run "
            "lengths");
  // The characters come out once each and in byte order, so the same set typed in another order
  // compares equal.
  EXPECT_EQ(CanonicalGapCharacters("N-?N-"), "-?N");
}

}  // namespace
}  // namespace peltrix::dist
