#ifndef PELTRIX_TOOLS_DISTANCES_COMMAND_SHARD_RUN_H_
#define PELTRIX_TOOLS_DISTANCES_COMMAND_SHARD_RUN_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "distances/command/dist_options.h"
#include "distances/formats/dist_formats.h"
#include "distances/input/alignment_input.h"
#include "distances/pairs/pair_engine.h"
#include "distances/shards/shard_file.h"
#include "distances/shards/shard_merge.h"
#include "distances/shards/shard_plan.h"

// `peltrix-dist --shard K/N`: one part of a run written as a shard file;
// `peltrix-dist merge`: the shards of a run written as that run writes it.
namespace peltrix::dist {

// The options of `options` that change the figures, as a shard records
// them.
FigureOptions FigureOptionsFor(const DistOptions& options);

// The columns the options choose of an alignment of `length` positions.
ColumnChoice ChoiceFor(const DistOptions& options, std::size_t length);

// Counts the pairs of part `part_of` of `alignment` on `threads` threads and
// writes the whole shard file through `write`; `progress` hears the pairs
// done of the part. False when `write` failed.
bool WriteShard(const Alignment& alignment, const PairCounter& counter,
                const DistOptions& options, const ShardSpec& part_of,
                unsigned threads, const WriteText& write,
                const std::function<void(std::uint64_t)>& progress);

// The whole of `peltrix-dist --shard ...`: gives the exit code.
int RunShard(const DistOptions& options);

// Parses the arguments after "merge": the options of the output (as
// ParseDistArguments takes them) and the shard files. False, with `error`
// set, for an option the shards decide, an option the format does not use,
// a malformed option, or no shard file.
bool ParseMergeArguments(std::span<const std::string_view> args,
                         DistOptions& options, std::vector<std::string>& shards,
                         std::string& error);

// Writes the output `options` ask for from the checked shards `set`
// through `write`, the pairs formatted on `threads` threads (the bytes are
// the same for every number). False with `problem` set when the format
// refuses the run or a shard can no longer be read, or empty when `write`
// failed.
bool MergeShards(const ShardSet& set, const DistOptions& options,
                 unsigned threads, const WriteText& write,
                 const std::function<void(std::uint64_t)>& progress,
                 std::string& problem);

// The whole of `peltrix-dist merge ...` (the arguments after "merge"):
// gives the exit code.
int RunMerge(std::span<const std::string_view> args);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_COMMAND_SHARD_RUN_H_
