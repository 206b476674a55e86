#ifndef PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_COMMAND_H_
#define PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_COMMAND_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "distances/command/dist_options.h"

// `peltrix-dist summary`: what a DNA-barcode library is checked with, from
// every pair of its alignment and the group (species) of each sequence:
// each sequence's nearest neighbour, each group's largest distance within
// and smallest to another group (the barcode gap), clusters by a threshold
// and the figure of the gap; in shards, partial summaries that
// `peltrix-dist merge` combines into the same files.
namespace peltrix::dist {

struct SummaryOptions {
  // The input, the options that change figures, -t, --quiet and --shard as
  // a whole run takes them; `output` is the prefix of the files (with
  // --shard: the partial summary's file), empty when not given.
  DistOptions dist;
  std::string groups;              // the groups table
  std::optional<double> clusters;  // single linkage at K <= this
};

// The text of `peltrix-dist summary --help`.
std::string SummaryHelp();

// Parses the arguments after "summary". False, with `error` set, for what
// ParseDistArguments refuses, an option of the output formats, a
// threshold that is not a number of 0 or more, or no --groups.
bool ParseSummaryArguments(std::span<const std::string_view> args,
                           SummaryOptions& options, std::string& error);

// The prefix of the files when -o is not given: the input's name without
// its directory, a ".gz" and then its extension; "summary" for standard
// input.
std::string DefaultPrefix(std::string_view input);

// The whole of `peltrix-dist summary ...` (the arguments after "summary"):
// gives the exit code.
int RunSummary(std::span<const std::string_view> args);

// Whether the arguments after "merge" name a partial summary (a file
// that begins as one): a merge of summaries, not of shards.
bool NamesPartialSummary(std::span<const std::string_view> args);

// The whole of `peltrix-dist merge ...` for partial summaries: checks that
// they are every part of one run and writes that run's files. Gives the
// exit code.
int RunSummaryMerge(std::span<const std::string_view> args);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_COMMAND_H_
