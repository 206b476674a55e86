/*
 * Cuts one made-up run of 36 pairs into shard files and checks that merging puts it together
 * again. MakeRun invents the counts, WritePart writes one part of them as a shard, and the
 * fixture's WriteParts writes a full set. A merge has two steps in a fixed order: CheckShards
 * reads the files, fills a ShardSet and lists the problems, then StreamShards hands the pairs of
 * that set to a sink batch by batch. Most tests spoil one file and compare the problems word for
 * word.
 */
#include "distances/shards/shard_merge.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "distances/kernel/pair_kernel.h"
#include "distances/shards/shard_file.h"
#include "distances/shards/shard_plan.h"
#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr std::uint64_t kSequences = 9;  // 36 pairs

// The counts of a made-up run, one pair after the other, each pair p with p
// gap runs of lengths p + 1, ...
struct MadeRun {
  std::vector<SiteCounts> counts;
  // Pair p has p % 4 runs, so the 36 pairs have 54 in all. Pair 6, for example, has two, of
  // lengths 7 and 8.
  std::vector<std::int64_t> runs;
  // The runs of pair p are those from runs_begin[p] up to runs_begin[p + 1]. For pair 6 these are
  // 7 and 9. There are 37 entries, so the last pair has an end too.
  std::vector<std::size_t> runs_begin;  // of each pair, and the end
};

MadeRun MakeRun() {
  MadeRun run;
  std::mt19937_64 random(11);
  for (std::uint64_t p = 0; p < PairCount(kSequences); ++p) {
    const std::uint64_t sites = random() % 500;
    // Adding 1 makes the limit itself possible and keeps the divisor above zero when there are no
    // sites. Transitions and transversions together never exceed the sites.
    const std::uint64_t transitions = random() % (sites + 1);
    const std::uint64_t transversions = random() % (sites - transitions + 1);
    run.counts.push_back({sites, transitions, transversions, p % 4});
    // Noted before the pair's own lengths are added, so it marks where they begin.
    run.runs_begin.push_back(run.runs.size());
    for (std::uint64_t r = 0; r < p % 4; ++r) {
      run.runs.push_back(static_cast<std::int64_t>(p + r + 1));
    }
  }
  // WritePart looks up the end of the last part here, at index 36.
  run.runs_begin.push_back(run.runs.size());
  return run;
}

// Describes the run without a part. WritePart fills in the part and its range, and the refusal
// tests change single fields first.
ShardHeader RunHeader() {
  ShardHeader header;
  header.input_checksum = 42;
  header.length = 500;
  header.options.gap_run_lengths = true;
  for (std::uint64_t s = 0; s < kSequences; ++s) {
    header.names.push_back("seq" + std::to_string(s + 1));
  }
  return header;
}

// Writes part `part` of `parts` of `run` under `header` to `path`.
void WritePart(const MadeRun& run, ShardHeader header, std::uint64_t part,
               std::uint64_t parts, const std::string& path) {
  header.part_of = ShardSpec{part, parts};
  header.pairs = PartPairs(run.counts.size(), header.part_of);
  std::string bytes = EncodeShardHeader(header);
  // Takes just the run lengths of this part's pairs. Part 2 of 2 has pairs [18, 36), whose lengths
  // are entries 25 to 53 of the 54.
  const std::vector<std::int64_t> runs(
      run.runs.begin() + run.runs_begin[header.pairs.begin],
      run.runs.begin() + run.runs_begin[header.pairs.end]);
  AppendShardRecords(
      std::span(run.counts).subspan(header.pairs.begin, header.pairs.size()),
      &runs, bytes);
  Checksum checksum;
  checksum.Update(bytes);
  bytes += EncodeShardTrailer(header.pairs.size(), checksum);
  // A failed ASSERT returns from this helper only, and the calling test goes on with its failure
  // recorded.
  ASSERT_TRUE(WriteFileBytes(path, bytes));
}

class ShardMerge : public ::testing::Test {
 protected:
  // Writes the N parts as part1.shard ... and gives their paths.
  std::vector<std::string> WriteParts(std::uint64_t parts) {
    // The paths are in the order of the parts, so paths[3] is part 4. The tests rely on this when
    // they leave out or replace a file.
    std::vector<std::string> paths;
    for (std::uint64_t part = 1; part <= parts; ++part) {
      paths.push_back(dir_.File("part" + std::to_string(part) + ".shard"));
      WritePart(run_, RunHeader(), part, parts, paths.back());
    }
    return paths;
  }

  // Checks `paths`, expecting the one problem `expected`.
  void ExpectRefused(const std::vector<std::string>& paths,
                     const std::string& expected) {
    ShardSet set;
    // The whole list is compared, so any further problem fails the test as well.
    EXPECT_EQ(CheckShards(paths, set), std::vector<std::string>{expected});
  }

  TempDir dir_;
  // Made anew for each test, but from a fixed seed, so each test sees the same counts.
  const MadeRun run_ = MakeRun();
};

TEST_F(ShardMerge, HandsOnEveryPairInOrderForAnyNumberOfParts) {
  // With 36 parts each holds one pair, and with 50 at least 14 are empty and must still be
  // accepted.
  for (std::uint64_t parts : {1, 2, 7, 8, 36, 50}) {
    SCOPED_TRACE(parts);
    std::vector<std::string> paths = WriteParts(parts);
    // The files may be named in any order.
    std::mt19937 random(static_cast<unsigned>(parts));
    // The order that shuffle gives may differ between standard libraries, but no expectation
    // depends on it.
    std::shuffle(paths.begin(), paths.end(), random);
    ShardSet set;
    ASSERT_EQ(CheckShards(paths, set), std::vector<std::string>{});
    EXPECT_EQ(set.header.names, RunHeader().names);
    // The merged header covers the whole run, not the range of one of the files.
    EXPECT_EQ(set.header.pairs, (PairRange{0, PairCount(kSequences)}));
    for (std::size_t batch : {1, 5, 100}) {
      std::vector<SiteCounts> counts;
      std::vector<std::int64_t> runs;
      // The sink is told the index of its first pair within the whole run. Comparing it with the
      // pairs received so far shows a gap, a repeat or a wrong order at once. A batch may be
      // smaller than asked for, but not larger.
      const auto sink = [&](std::uint64_t first,
                            std::span<const SiteCounts> some,
                            std::span<const std::int64_t> some_runs) {
        EXPECT_EQ(first, counts.size());
        EXPECT_LE(some.size(), batch);
        counts.insert(counts.end(), some.begin(), some.end());
        runs.insert(runs.end(), some_runs.begin(), some_runs.end());
        return true;
      };
      // The same set is streamed once for each batch size, so streaming must leave it usable.
      ASSERT_EQ(StreamShards(set, batch, sink), std::nullopt);
      EXPECT_EQ(counts, run_.counts);
      EXPECT_EQ(runs, run_.runs);
    }
  }
}

TEST_F(ShardMerge, StopsWhenTheSinkDoes) {
  ShardSet set;
  ASSERT_EQ(CheckShards(WriteParts(3), set), std::vector<std::string>{});
  int calls = 0;
  // A stop asked for by the sink is told apart from success, which is std::nullopt, and from a
  // failure, which has a message. At 4 pairs a batch, 36 pairs would need at least nine calls, so
  // two calls prove the early stop.
  EXPECT_EQ(
      StreamShards(set, 4,
                   [&](std::uint64_t, std::span<const SiteCounts>,
                       std::span<const std::int64_t>) { return ++calls < 2; }),
      std::string());
  EXPECT_EQ(calls, 2);
}

TEST_F(ShardMerge, RefusesAMissingOrRepeatedPart) {
  std::vector<std::string> paths = WriteParts(7);
  ExpectRefused({paths[0], paths[1], paths[2], paths[4], paths[5], paths[6]},
                "part 4 of 7 is missing");
  ExpectRefused({paths[0], paths[2], paths[4], paths[6]},
                "parts 2, 4 and 6 of 7 are missing");
  const std::string copy = dir_.File("copy.shard");
  // A copy under a new name is still known as part 3, because the part is read from the header and
  // not from the file name.
  ASSERT_TRUE(WriteFileBytes(copy, ReadFileBytes(paths[2])));
  paths.push_back(copy);
  ExpectRefused(paths, copy + ": part 3 of 7 again, already in " + paths[2]);
  ExpectRefused({}, "merge needs the shard files of a run");
}

TEST_F(ShardMerge, RefusesATruncatedPart) {
  std::vector<std::string> paths = WriteParts(2);
  const std::string whole = ReadFileBytes(paths[1]);
  // One byte less cuts into the trailer. The refused file does not count as its part, so part 2 is
  // reported missing too, after the problem of the file.
  ASSERT_TRUE(WriteFileBytes(paths[1], whole.substr(0, whole.size() - 1)));
  ShardSet set;
  EXPECT_EQ(
      CheckShards(paths, set),
      (std::vector<std::string>{paths[1] + ": truncated within its trailer",
                                "part 2 of 2 is missing"}));
}

TEST_F(ShardMerge, RefusesAPartOfAnotherRun) {
  const std::vector<std::string> paths = WriteParts(3);
  struct Case {
    std::string name;
    // The lambdas below capture nothing, so they convert to plain function pointers.
    void (*change)(ShardHeader&);
    std::string problem;
  };
  // Differences in the checksum, names, length or source are laid to the input, the others to the
  // options. The changed name leaves the checksum at 42, so the names themselves have to be
  // compared.
  const Case cases[] = {
      {"checksum", [](ShardHeader& h) { h.input_checksum = 43; },
       "made from another input than "},
      {"names", [](ShardHeader& h) { h.names[4] = "seq"; },
       "made from another input than "},
      {"length", [](ShardHeader& h) { h.length = 501; },
       "made from another input than "},
      {"save file", [](ShardHeader& h) { h.from_save_file = true; },
       "made from another input than "},
      {"gap", [](ShardHeader& h) { h.options.gap_characters = "-N"; },
       "made with other options than "},
      {"rna", [](ShardHeader& h) { h.options.rna = true; },
       "made with other options than "},
      {"deletion", [](ShardHeader& h) { h.options.complete_deletion = true; },
       "made with other options than "},
      {"range", [](ShardHeader& h) { h.options.range_to = 400; },
       "made with other options than "},
      {"min sites", [](ShardHeader& h) { h.options.min_sites = 2; },
       "made with other options than "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShardHeader header = RunHeader();
    c.change(header);
    const std::string other = dir_.File("other.shard");
    WritePart(run_, header, 2, 3, other);
    ShardSet set;
    const std::vector<std::string> problems =
        CheckShards(std::vector<std::string>{paths[0], other, paths[2]}, set);
    ASSERT_EQ(problems.size(), 2u);
    // Only the start is compared, since an options message goes on to name the difference. One
    // such message is checked in full below.
    EXPECT_EQ(problems[0].rfind(other + ": " + c.problem + paths[0], 0), 0u)
        << problems[0];
    EXPECT_EQ(problems[1], "part 2 of 3 is missing");
  }
  ShardHeader header = RunHeader();
  header.options.min_sites = 2;
  const std::string other = dir_.File("other.shard");
  WritePart(run_, header, 2, 3, other);
  ShardSet set;
  EXPECT_EQ(
      CheckShards(std::vector<std::string>{paths[0], other, paths[2]}, set)[0],
      other + ": made with other options than " + paths[0] +
          " (--min-sites: 2, not 0)");
}

TEST_F(ShardMerge, RefusesPartsOfAnotherCut) {
  const std::vector<std::string> paths = WriteParts(3);
  const std::string other = dir_.File("of4.shard");
  // All three parts of the first cut are present besides this file, so nothing is missing and the
  // odd file is the only problem.
  WritePart(run_, RunHeader(), 2, 4, other);
  ShardSet set;
  EXPECT_EQ(
      CheckShards(std::vector<std::string>{paths[0], other, paths[1], paths[2]},
                  set),
      std::vector<std::string>{other + ": part 2 of 4, but " + paths[0] +
                               " is part 1 of 3"});
}

TEST_F(ShardMerge, NamesEveryFileAtFault) {
  std::vector<std::string> paths = WriteParts(4);
  ASSERT_TRUE(WriteFileBytes(paths[1], "nothing"));
  const std::string missing = dir_.File("nowhere.shard");
  // The intact part4.shard stays in the directory but is no longer named, so part 4 counts as
  // missing.
  paths[3] = missing;
  ShardSet set;
  EXPECT_EQ(CheckShards(paths, set),
            (std::vector<std::string>{
                paths[1] + ": not a shard file of peltrix-dist",
                missing + ": cannot open: No such file or directory",
                "parts 2 and 4 of 4 are missing"}));
}

TEST_F(ShardMerge, NoticesAFileChangedAfterTheCheck) {
  std::vector<std::string> paths = WriteParts(2);
  ShardSet set;
  ASSERT_EQ(CheckShards(paths, set), std::vector<std::string>{});
  // The replacement is a valid shard with a matching checksum, so only a comparison with what
  // CheckShards saw can tell that the file changed.
  WritePart(run_, RunHeader(), 1, 3, paths[1]);
  EXPECT_EQ(StreamShards(set, 10,
                         [](std::uint64_t, std::span<const SiteCounts>,
                            std::span<const std::int64_t>) { return true; }),
            paths[1] + ": changed since it was checked");
}

}  // namespace
}  // namespace peltrix::dist
