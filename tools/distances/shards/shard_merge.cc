/*
 * Joins the shard files of a run in two passes over the disk. CheckShards reads each file to its
 * end, gathers the problems it meets instead of stopping at the first, and fills a ShardSet only
 * when there are none. StreamShards then opens the files again in part order, compares each header
 * with the set and passes the records to a sink batch by batch, so the records of the whole run
 * are not held in memory at once.
 */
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

// The checksum covers names and codes but not whether the input came from a save file, so that
// flag is compared by itself.
bool SameInput(const ShardHeader& a, const ShardHeader& b) {
  return a.input_checksum == b.input_checksum && a.length == b.length &&
         a.from_save_file == b.from_save_file && a.names == b.names;
}

}  // namespace

std::string PartText(const ShardSpec& part_of) {
  return "part " + std::to_string(part_of.part) + " of " +
         std::to_string(part_of.parts);
}

std::string MissingParts(const std::vector<std::uint64_t>& missing,
                         std::uint64_t parts) {
  constexpr std::size_t kNamed = 10;
  std::string text = missing.size() == 1 ? "part " : "parts ";
  for (std::size_t k = 0; k < missing.size() && k < kNamed; ++k) {
    // Missing 2, 5 and 7 of 8 gives "parts 2, 5 and 7 of 8 are missing". With 12 missing, k + 1
    // never reaches the size, so ten numbers are joined by commas and " and 2 more" follows.
    if (k > 0) text += k + 1 == missing.size() ? " and " : ", ";
    text += std::to_string(missing[k]);
  }
  if (missing.size() > kNamed) {
    text += " and " + std::to_string(missing.size() - kNamed) + " more";
  }
  text += " of " + std::to_string(parts);
  text += missing.size() == 1 ? " is missing" : " are missing";
  return text;
}

tools::Failure OtherRun(const std::string& path, const ShardHeader& header,
                        const std::string& first_path,
                        const ShardHeader& first) {
  if (!SameInput(header, first)) {
    return path + ": made from another input than " + first_path;
  }
  if (header.options != first.options) {
    return path + ": made with other options than " + first_path + " (" +
           OptionDifference(header.options, first.options) + ")";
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
  // Next gives an empty batch only after the trailer has been checked, so leaving the loop earlier
  // would let a shard cut short pass.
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
    // The first file that reads whole becomes the reference, whatever its part number or place in
    // the list.
    if (!first) {
      first = header;
      first_path = path;
    } else if (tools::Failure other =
                   OtherRun(path, header, first_path, *first)) {
      problems.push_back(*std::move(other));
      continue;
    }
    // emplace keeps the entry already there, so on a repeat at->second is the earlier file.
    const auto [at, inserted] = parts.emplace(header.part_of.part, path);
    if (!inserted) {
      problems.push_back(Repeated(path, header.part_of, at->second));
    }
  }
  // Without one whole shard N is unknown, so no missing parts can be named.
  if (!first) return problems;
  std::vector<std::uint64_t> missing;
  // The part of a refused file is not in the map, so it is reported here as missing too.
  for (std::uint64_t part = 1; part <= first->part_of.parts; ++part) {
    if (!parts.contains(part)) missing.push_back(part);
  }
  if (!missing.empty()) {
    problems.push_back(MissingParts(missing, first->part_of.parts));
  }
  if (!problems.empty()) return problems;

  set.header = *first;
  set.header.part_of = ShardSpec{1, first->part_of.parts};
  set.header.pairs = PairRange{0, PairCount(first->names.size())};
  set.paths.clear();
  // The map runs in ascending part order and no part is missing, so paths[k] holds part k + 1,
  // which StreamShards relies on.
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
    // A file may have been replaced since the check, so its header is compared again. Its trailer
    // is checked again only after its records went to the sink, so a failure can follow pairs
    // already handed on.
    if (!SameInput(header, set.header) ||
        header.options != set.header.options ||
        header.part_of != ShardSpec{k + 1, set.header.part_of.parts}) {
      return set.paths[k] + ": changed since it was checked";
    }
    std::uint64_t next = header.pairs.begin;
    for (;;) {
      if (tools::Failure failed = reader.Next(batch, counts, runs)) {
        return failed;
      }
      if (counts.empty()) break;
      // An empty message still counts as a failure, which tells a stopped stream from a finished
      // one.
      if (!sink(next, counts, runs)) return std::string();
      next += counts.size();
    }
  }
  return std::nullopt;
}

}  // namespace peltrix::dist
