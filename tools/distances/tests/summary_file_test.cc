// The partial summary file: what is written reads back the same, and a
// file cut short, changed or of another kind is refused by name.
#include "distances/summary/summary_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "distances/summary/summary_tables.h"

namespace peltrix::dist {
namespace {

// Builds a partial summary by hand, encodes it to bytes and decodes it again, both untouched and
// damaged in known ways. The sample has four sequences, with or without a cluster threshold, and
// its figures are set directly rather than worked out from an alignment. Decoding hands back an
// optional message: an empty one means the file was read into the output argument. The random test
// rebuilds the trailer after each change, so the decoder's checks on the contents are reached and
// not just its checksum.
PartialSummary Example(bool clusters) {
  PartialSummary partial;
  partial.input_checksum = 0x123456789abcdef0u;
  partial.length = 658;
  partial.options.gap_characters = "-?";
  partial.options.range_from = 5;
  partial.options.min_sites = 300;
  if (clusters) partial.threshold = 0.02;
  partial.part_of = {2, 3};
  partial.pairs = PartPairs(PairCount(4), partial.part_of);
  partial.prefix = "library";
  partial.names = {"s1", "s2", "s3", "s 4"};
  partial.groups = {{"Alpha", "Beta"}, {0, 1, 0, 1}};
  SummaryState& state = partial.state;
  // Assigned whole before the figures below, which index into vectors sized here for four
  // sequences; assigning it later would wipe them.
  state = EmptySummary(4, clusters);
  // Sequences 0 and 2 are both in group 0, so their pair is entered at both ends, each naming the
  // other.
  TakePair(state.extremes[0], 2, 0.0125, true, {.sites = 600});
  TakePair(state.extremes[2], 0, 0.0125, true, {.sites = 600});
  TakePair(state.extremes[1], 3, 0.25, true,
           {.sites = 650, .transitions = 90, .transversions = 40});
  state.within_sums[0] = FixedDistance(0.0125);
  state.within_pairs[0] = 1;
  // At 1/4096 a bin, 0.0125 falls at 51.2, so in bin 51.
  state.within_bins[FineBin(0.0125)] = 1;
  // The last bin, so that an index slipping by one at the end of the bins would show.
  state.between_bins[kFineBins - 1] = 7;
  state.between_pairs = 9;
  state.left_out = {1, 2, 3};
  // Sequence 2 links to 0 because 0.0125 is within the threshold of 0.02; 1 and 3, at 0.25, stay
  // on their own. No link points past its own index.
  if (clusters) state.links = {0, 1, 0, 3};
  return partial;
}

TEST(PartialSummary, ReadsBackWhatItWrote) {
  // Without clusters the threshold is unset and the links stay as EmptySummary made them, so both
  // forms of the file are covered.
  for (const bool clusters : {false, true}) {
    SCOPED_TRACE(clusters);
    const PartialSummary written = Example(clusters);
    const std::string bytes = EncodePartialSummary(written);
    EXPECT_TRUE(IsPartialSummary(bytes));
    PartialSummary read;
    // An assertion, since after a refusal the comparisons below would say nothing useful.
    ASSERT_EQ(DecodePartialSummary(bytes, "p", read), std::nullopt);
    EXPECT_EQ(read.input_checksum, written.input_checksum);
    EXPECT_EQ(read.length, written.length);
    EXPECT_EQ(read.options, written.options);
    EXPECT_EQ(read.threshold, written.threshold);
    EXPECT_EQ(read.part_of, written.part_of);
    EXPECT_EQ(read.pairs, written.pairs);
    EXPECT_EQ(read.prefix, written.prefix);
    EXPECT_EQ(read.names, written.names);
    EXPECT_EQ(read.groups, written.groups);
    EXPECT_EQ(read.state.extremes, written.state.extremes);
    EXPECT_EQ(read.state.within_sums, written.state.within_sums);
    EXPECT_EQ(read.state.within_pairs, written.state.within_pairs);
    EXPECT_EQ(read.state.links, written.state.links);
    EXPECT_EQ(read.state.within_bins, written.state.within_bins);
    EXPECT_EQ(read.state.between_bins, written.state.between_bins);
    EXPECT_EQ(read.state.between_pairs, written.state.between_pairs);
    EXPECT_EQ(read.state.left_out, written.state.left_out);
  }
}

TEST(PartialSummary, RefusesAFileCutShortChangedOrOfAnotherKind) {
  const std::string bytes = EncodePartialSummary(Example(true));
  std::string changed = bytes;
  // One flipped bit well before the trailer leaves the file's length and end as they were, so only
  // the checksum can tell.
  changed[200] ^= 1;
  // A record pointing at a cluster of a later sequence, with the checksum
  // made to match.
  PartialSummary damaged = Example(true);
  // Sequence 1 now links to 3, which comes after it. Messages count records from 1, hence "record
  // 2" below.
  damaged.state.links = {0, 3, 0, 3};
  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {bytes.substr(0, bytes.size() - 1),
       "p: truncated: its trailer is not at its end"},
      {changed, "p: damaged: its checksum does not match its contents"},
      {"PXSHARD1 and more",
       "p: not a partial summary of peltrix-dist "
       "summary --shard"},
      {"", "p: not a partial summary of peltrix-dist summary --shard"},
      {EncodePartialSummary(damaged),
       "p: damaged: record 2 has an impossible cluster"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PartialSummary read;
    EXPECT_EQ(DecodePartialSummary(c.bytes, "p", read), c.message);
  }
}

TEST(PartialSummary, ReadsAChangedFileWhoseChecksumStillMatchesSafely) {
  // Numbers of the body changed at random and the checksum made to match:
  // each file is refused or read, and a file read makes its tables.
  const std::string bytes = EncodePartialSummary(Example(true));
  // The trailer is the end magic followed by eight bytes of checksum; what precedes it is the body
  // that the checksum covers.
  const std::size_t body = bytes.size() - kPartialEndMagic.size() - 8;
  // A fixed seed, so a failing round comes up again on the next run.
  std::mt19937_64 random(5);
  std::size_t read = 0;
  for (int round = 0; round < 1000; ++round) {
    std::string changed = bytes.substr(0, body);
    for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k) {
      // Picks a whole eight-byte number after the opening magic. With a magic of 8 bytes and a
      // body of 800 there are 99 places, the last at 792, so the write ends within the body.
      const std::size_t at =
          kPartialMagic.size() + 8 * (random() % ((body - 8) / 8));
      const std::uint64_t values[] = {
          0, 1, 2, 3, 5, 0xffffffffu, 0xffffffffffffffffu, random()};
      std::uint64_t value = values[random() % std::size(values)];
      // Lowest byte first, the order in which the checksum is written below too.
      for (int b = 0; b < 8; ++b, value >>= 8) {
        changed[at + b] = static_cast<char>(value & 0xff);
      }
    }
    // Summed before the end magic is appended, because the magic is not part of what the checksum
    // covers.
    Checksum checksum;
    checksum.Update(changed);
    changed += kPartialEndMagic;
    std::uint64_t value = checksum.Value();
    for (int b = 0; b < 8; ++b, value >>= 8) {
      changed.push_back(static_cast<char>(value & 0xff));
    }
    PartialSummary partial;
    // A message means the file was refused, which is a fine outcome here.
    if (DecodePartialSummary(changed, "p", partial)) continue;
    ++read;
    const SummaryTables tables = MakeSummaryTables(
        partial.names, partial.groups, partial.state, partial.threshold);
    EXPECT_FALSE(tables.nearest.empty());
  }
  // Many a change is to a figure that can be.
  EXPECT_GT(read, 100u);
}

}  // namespace
}  // namespace peltrix::dist
