#ifndef PELTRIX_TOOLS_DISTANCES_SHARDS_SHARD_MERGE_H_
#define PELTRIX_TOOLS_DISTANCES_SHARDS_SHARD_MERGE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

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
std::optional<std::string> StreamShards(const ShardSet& set, std::size_t batch,
                                        const ShardPairSink& sink);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_SHARDS_SHARD_MERGE_H_
