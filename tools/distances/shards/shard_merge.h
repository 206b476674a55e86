#ifndef PELTRIX_TOOLS_DISTANCES_SHARDS_SHARD_MERGE_H_
#define PELTRIX_TOOLS_DISTANCES_SHARDS_SHARD_MERGE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/problem.h"
#include "distances/kernel/pair_kernel.h"
#include "distances/shards/shard_file.h"

// Puts the shards of a run back together: checks that they are the whole
// run, then hands on its pairs in the order of a whole run.
namespace peltrix::dist {

// The shards of one run, checked.
struct ShardSet {
  ShardHeader header;              // of the first part; pairs: all of them
  std::vector<std::string> paths;  // the file of part 1, 2, ..., N
};

// Reads every file of `paths` to its end and checks that each is a whole
// shard, that all come from one input (the same checksum, names and length)
// made with the same options, and that each part 1..N of one N is there
// exactly once. Gives the problems found, each a message naming the file
// (or the part missing) and what is wrong; none when `set` was filled.
std::vector<std::string> CheckShards(std::span<const std::string> paths,
                                     ShardSet& set);

// The messages of a check that parts are those of one run, for the parts
// of other kinds of files too. "part 2 of 8".
std::string PartText(const ShardSpec& part_of);
// "parts 2, 5 and 7 of 8 are missing", at most a few of them named.
std::string MissingParts(const std::vector<std::uint64_t>& missing,
                         std::uint64_t parts);
// Why the part `path` with `header` is not of the run of `first` (the
// header of `first_path`), if it is not: another input, other options,
// another number of parts.
tools::Failure OtherRun(const std::string& path, const ShardHeader& header,
                        const std::string& first_path,
                        const ShardHeader& first);
// `path` holds `part_of` again, as `other` does.
std::string Repeated(const std::string& path, const ShardSpec& part_of,
                     const std::string& other);

// Takes the records of consecutive pairs, the first of them at pair index
// `first` of the run, with their gap-run lengths (empty without them), one
// pair after the other. False stops the stream.
using ShardPairSink =
    std::function<bool(std::uint64_t first, std::span<const SiteCounts> counts,
                       std::span<const std::int64_t> runs)>;

// Reads the shards of `set` again in part order and hands their records to
// `sink` at most `batch` pairs at a time. Gives the message to show when a
// file can no longer be read or is no longer the one checked, and "" when
// `sink` stopped the stream; std::nullopt when every pair was handed on.
tools::Failure StreamShards(const ShardSet& set, std::size_t batch,
                            const ShardPairSink& sink);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_SHARDS_SHARD_MERGE_H_
