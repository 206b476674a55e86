/*
 * Turns the text of a --shard option into part K of N and works out which pair indexes that part
 * covers. ParseShardOption takes the array index from the environment and hands it to
 * ParseShardSpec, which works on its arguments alone. PartPairs relies on the range 1 <= K <= N
 * that the parsing enforces.
 */
#include "distances/shards/shard_plan.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/problem.h"

namespace peltrix::dist {
namespace {

// A decimal number without sign, spaces or anything after it.
std::optional<std::uint64_t> ParseCount(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty() || text.front() < '0' || text.front() > '9') {
    return std::nullopt;
  }
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that is no digit, so "3x" leaves end short of the text; a
  // number too large for 64 bits sets error.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

tools::Failure ParseShardSpec(std::string_view text,
                              std::optional<std::string_view> array_index,
                              ShardSpec& part_of) {
  const std::string shown = "--shard " + std::string(text);
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    return shown + ": expected K/N or auto/N";
  }
  const std::string_view part_text = text.substr(0, slash);
  // N is read before K because it bounds K. Only the first slash splits, so "1/2/3" leaves "2/3"
  // as N and is refused.
  const std::optional<std::uint64_t> parts = ParseCount(text.substr(slash + 1));
  if (!parts || *parts < 1 || *parts > kMaxParts) {
    return shown + ": N must be a whole number from 1 to " +
           std::to_string(kMaxParts);
  }
  std::optional<std::uint64_t> part;
  if (part_text == "auto") {
    const std::string variable(kArrayIndexVariable);
    if (!array_index) {
      return shown + ": " + variable +
             " is not set (auto takes the part from a Slurm job array: "
             "sbatch --array=1-" +
             std::to_string(*parts) + ")";
    }
    part = ParseCount(*array_index);
    if (!part || *part < 1 || *part > *parts) {
      return shown + ": " + variable + " is \"" + std::string(*array_index) +
             "\", not a part from 1 to " + std::to_string(*parts) +
             " (submit the array as --array=1-" + std::to_string(*parts) + ")";
    }
  } else {
    part = ParseCount(part_text);
    if (!part || *part < 1 || *part > *parts) {
      return shown + ": K must be a whole number from 1 to " +
             std::to_string(*parts) + ", or auto";
    }
  }
  // part_of is written only here, so a failure leaves it as it was.
  part_of = ShardSpec{*part, *parts};
  return std::nullopt;
}

tools::Failure ParseShardOption(std::string_view text, ShardSpec& part_of) {
  const char* const index =
      std::getenv(std::string(kArrayIndexVariable).c_str());
  return ParseShardSpec(
      text,
      index == nullptr ? std::nullopt : std::optional<std::string_view>(index),
      part_of);
}

// Neighbouring parts share a cut, so the ranges meet without gap or overlap. For 10 pairs in 3
// parts the cuts are 0, 3, 6 and 10, giving [0, 3), [3, 6) and [6, 10). With fewer pairs than
// parts some ranges are empty.
PairRange PartPairs(std::uint64_t pairs, const ShardSpec& part_of) {
  // floor(pairs * k / parts) without overflow: the remainder times k stays
  // below parts^2 <= 2^64.
  const auto cut = [&](std::uint64_t k) {
    return (pairs / part_of.parts) * k +
           (pairs % part_of.parts) * k / part_of.parts;
  };
  return PairRange{cut(part_of.part - 1), cut(part_of.part)};
}

}  // namespace peltrix::dist
