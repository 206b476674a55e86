#ifndef PELTRIX_TOOLS_DISTANCES_SHARDS_SHARD_PLAN_H_
#define PELTRIX_TOOLS_DISTANCES_SHARDS_SHARD_PLAN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/problem.h"
#include "distances/kernel/pair_order.h"

// How the pairs i < j of a run are cut into parts that can be counted on
// different machines and put back together.
//
// Every pair of an alignment is compared over the same columns, so every
// pair costs the same work. The pairs, in the order of a whole run (0,1),
// (0,2), ..., (0,n-1), (1,2), ..., (n-2,n-1), are cut into N contiguous
// ranges whose sizes differ by at most one pair: part K of N (from 1) holds
// the pairs [floor(P (K-1) / N), floor(P K / N)) of the P pairs. A boundary
// may thus fall inside a row of the triangle. With more parts than pairs
// some parts are empty; they are still parts of the run.
namespace peltrix::dist {

// Part `part` of `parts` (1 <= part <= parts).
struct ShardSpec {
  std::uint64_t part = 1;
  std::uint64_t parts = 1;

  friend bool operator==(const ShardSpec&, const ShardSpec&) = default;
};

// The largest number of parts: the part numbers of a job array fit in 32
// bits, and the cut stays exact in 64-bit arithmetic.
inline constexpr std::uint64_t kMaxParts = 0xffffffffu;

// The variable through which a Slurm job array gives each task its index.
inline constexpr std::string_view kArrayIndexVariable = "SLURM_ARRAY_TASK_ID";

// Parses the value of --shard: "K/N", or "auto/N" with K taken from
// `array_index` (the value of kArrayIndexVariable, std::nullopt when it is
// not set). Gives std::nullopt when parsed, else the message to show.
tools::Failure ParseShardSpec(std::string_view text,
                              std::optional<std::string_view> array_index,
                              ShardSpec& part_of);

// ParseShardSpec with the array index from this process's environment.
tools::Failure ParseShardOption(std::string_view text, ShardSpec& part_of);

// The pairs of part `part_of` of `pairs` pairs in all.
PairRange PartPairs(std::uint64_t pairs, const ShardSpec& part_of);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_SHARDS_SHARD_PLAN_H_
