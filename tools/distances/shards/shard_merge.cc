#include "distances/shards/shard_merge.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/problem.h"
#include "distances/kernel/pair_kernel.h"
#include "distances/shards/shard_file.h"
#include "distances/shards/shard_plan.h"

namespace peltrix::dist {
namespace {

constexpr std::size_t kCheckBatch = 1 << 16;

bool SameInput(const ShardHeader& a, const ShardHeader& b) {
  return a.input_checksum == b.input_checksum && a.length == b.length &&
         a.from_save_file == b.from_save_file && a.names == b.names;
}

}  // namespace

std::string PartText(const ShardSpec& part_of) {
  return "part " + std::to_string(part_of.part) + " of " +
         std::to_string(part_of.parts);
}

tools::Failure MissingParts(const std::map<std::uint64_t, std::string>& present,
                            std::uint64_t parts) {
  const std::uint64_t missing =
      present.size() >= parts ? 0 : parts - present.size();
  if (missing == 0) return std::nullopt;
  constexpr std::uint64_t kNamed = 10;
  std::string text = missing == 1 ? "part " : "parts ";
  // The first missing parts: the gaps between the parts present, in order.
  std::uint64_t named = 0;
  std::uint64_t next = 1;  // the first part not known to be present
  auto name_up_to = [&](std::uint64_t end) {
    for (; next < end && named < kNamed; ++next, ++named) {
      if (named > 0) text += named + 1 == missing ? " and " : ", ";
      text += std::to_string(next);
    }
  };
  for (const auto& entry : present) {
    if (named == kNamed) break;
    name_up_to(entry.first);
    next = entry.first + 1;
  }
  name_up_to(parts + 1);
  if (missing > kNamed) {
    text += " and " + std::to_string(missing - kNamed) + " more";
  }
  text += " of " + std::to_string(parts);
  text += missing == 1 ? " is missing" : " are missing";
  return text;
}

tools::Failure OtherRun(const std::string& path, const ShardHeader& header,
                        const std::string& first_path,
                        const ShardHeader& first) {
  if (!SameInput(header, first)) {
    return path + ": made from another input than " + first_path;
  }
  const std::string difference =
      OptionDifference(header.options, first.options);
  if (!difference.empty()) {
    return path + ": made with other options than " + first_path + " (" +
           difference + ")";
  }
  if (header.part_of.parts != first.part_of.parts) {
    return path + ": " + PartText(header.part_of) + ", but " + first_path +
           " is " + PartText(first.part_of);
  }
  return std::nullopt;
}

std::string Repeated(const std::string& path, const ShardSpec& part_of,
                     const std::string& other) {
  return path + ": " + PartText(part_of) + " again, already in " + other;
}

namespace {

// Reads the whole of `reader`'s shard, checking every record and the
// trailer.
tools::Failure ReadToEnd(ShardReader& reader) {
  std::vector<SiteCounts> counts;
  std::vector<std::int64_t> runs;
  do {
    if (tools::Failure failed = reader.Next(kCheckBatch, counts, runs)) {
      return failed;
    }
  } while (!counts.empty());
  return std::nullopt;
}

}  // namespace

std::vector<std::string> CheckShards(std::span<const std::string> paths,
                                     ShardSet& set) {
  std::vector<std::string> problems;
  if (paths.empty()) {
    problems.push_back("merge needs the shard files of a run");
    return problems;
  }
  std::optional<ShardHeader> first;
  std::string first_path;
  std::map<std::uint64_t, std::string> parts;  // part: its file
  for (const std::string& path : paths) {
    ShardReader reader;
    tools::Failure failed = reader.Open(path);
    if (!failed) failed = ReadToEnd(reader);
    if (failed) {
      problems.push_back(*failed);
      continue;
    }
    const ShardHeader& header = reader.header();
    if (!first) {
      first = header;
      first_path = path;
    } else if (tools::Failure other =
                   OtherRun(path, header, first_path, *first)) {
      problems.push_back(*std::move(other));
      continue;
    }
    const auto [at, inserted] = parts.emplace(header.part_of.part, path);
    if (!inserted) {
      problems.push_back(Repeated(path, header.part_of, at->second));
    }
  }
  if (!first) return problems;
  if (tools::Failure missing = MissingParts(parts, first->part_of.parts)) {
    problems.push_back(*std::move(missing));
  }
  if (!problems.empty()) return problems;

  set.header = *first;
  set.header.part_of = ShardSpec{1, first->part_of.parts};
  set.header.pairs = PairRange{0, PairCount(first->names.size())};
  set.paths.clear();
  for (const auto& [part, path] : parts) set.paths.push_back(path);
  return problems;
}

tools::Failure StreamShards(const ShardSet& set, std::size_t batch,
                            const ShardPairSink& sink) {
  std::vector<SiteCounts> counts;
  std::vector<std::int64_t> runs;
  for (std::size_t k = 0; k < set.paths.size(); ++k) {
    ShardReader reader;
    if (tools::Failure failed = reader.Open(set.paths[k])) {
      return failed;
    }
    const ShardHeader& header = reader.header();
    if (!SameInput(header, set.header) ||
        !OptionDifference(header.options, set.header.options).empty() ||
        header.part_of != ShardSpec{k + 1, set.header.part_of.parts}) {
      return set.paths[k] + ": changed since it was checked";
    }
    std::uint64_t next = header.pairs.begin;
    for (;;) {
      if (tools::Failure failed = reader.Next(batch, counts, runs)) {
        return failed;
      }
      if (counts.empty()) break;
      if (!sink(next, counts, runs)) return std::string();
      next += counts.size();
    }
  }
  return std::nullopt;
}

}  // namespace peltrix::dist
