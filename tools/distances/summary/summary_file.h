#ifndef PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_FILE_H_
#define PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/problem.h"
#include "distances/kernel/pair_order.h"
#include "distances/shards/shard_file.h"
#include "distances/shards/shard_plan.h"
#include "distances/summary/group_table.h"
#include "distances/summary/summary_state.h"

// The partial summary: what `peltrix-dist summary --shard K/N` writes of
// part K of the pairs, and `peltrix-dist merge` combines with the other
// parts into the files of a whole run.
//
// Layout. Every number is 8 bytes, low byte first; a distance is the bits
// of its double as such a number; a text is its length in bytes, then its
// bytes; a flag is the number 0 or 1; "none" of a sequence is 2^32 - 1.
//
//   header   the 8 bytes "PXSUMRY1"
//            input checksum (InputChecksum of shard_file.h)
//            sequences n, positions a sequence, from a save file (flag)
//            the options that change figures: gap characters (text,
//              sorted, no repeats), complete deletion (flag), range from
//              (flag, number), range to (flag, number), min sites
//            cluster threshold given (flag), the threshold (a distance)
//            part K, parts N, first pair, end of pairs (the pair indexes
//              [first, end) of a whole run)
//            the output prefix a merge takes by default (text)
//            n names (texts); the number of groups, their names (texts),
//              and the group of each sequence
//   records  one a sequence: nearest, its K, its sites, transitions and
//            transversions; nearest of another group, its K; farthest of
//            its group, its K; the sum of K within its group (the low and
//            the high 64 bits of the fixed-point sum), the number of those
//            pairs; with a threshold, the first sequence of its cluster
//   bins     kFineBins within groups, then kFineBins of the pairs between
//            groups drawn, and the number of all pairs between groups
//   left out saturated, no sites, few sites
//   trailer  the 8 bytes "PXSUMEND", the checksum (Checksum of
//            shard_file.h) of every byte before the trailer
namespace peltrix::dist {

inline constexpr std::string_view kPartialMagic = "PXSUMRY1";
inline constexpr std::string_view kPartialEndMagic = "PXSUMEND";

struct PartialSummary {
  std::uint64_t input_checksum = 0;
  std::uint64_t length = 0;  // positions a sequence
  bool from_save_file = false;
  FigureOptions options;  // never with gap-run lengths
  std::optional<double> threshold;
  ShardSpec part_of;
  PairRange pairs;
  std::string prefix;
  std::vector<std::string> names;
  Groups groups;
  SummaryState state;  // its links flattened
};

// The bytes of `partial`.
std::string EncodePartialSummary(const PartialSummary& partial);

// Whether `bytes` begin as a partial summary does.
bool IsPartialSummary(std::string_view bytes);

// Reads the partial summary `bytes`, checking it whole: its trailer and
// checksum, and that everything in it can be of a run. Gives std::nullopt
// with `partial` filled, or the message, beginning with `shown` (the
// file's name).
tools::Failure DecodePartialSummary(std::string_view bytes,
                                    std::string_view shown,
                                    PartialSummary& partial);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_FILE_H_
