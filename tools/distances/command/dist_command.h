#ifndef PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_COMMAND_H_
#define PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_COMMAND_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "distances/command/dist_options.h"
#include "distances/formats/dist_formats.h"
#include "distances/input/alignment_input.h"
#include "distances/pairs/pair_engine.h"

// The peltrix-dist command: read and check the alignment, count the pairs
// on every core, write them in the format asked for.
namespace peltrix::dist {

// A run made ready: how the pairs are counted, the format fed from them,
// and its text in front of the pairs.
struct DistRun {
  std::optional<PairCounter> counter;
  std::unique_ptr<PairFormat> format;
  std::string head;
};

// The alignment-reading rules the options ask for.
InputRules RulesFor(const DistOptions& options);

// Makes `run` ready for `alignment` (which must outlive it); the format
// refusing the alignment gives its reason. Frees the base codes once they
// are copied out.
std::optional<std::string> PrepareRun(Alignment& alignment,
                                      const DistOptions& options, DistRun& run);

// Counts every pair on `threads` threads and writes the whole output
// through `write`; `progress` hears the pairs done. False with `problem`
// naming the pair the format refused, or empty when `write` failed.
bool ExecuteRun(DistRun& run, std::uint64_t min_sites, unsigned threads,
                const WriteText& write,
                const std::function<void(std::uint64_t)>& progress,
                std::string& problem);

// Whether the --names-table file, if one was asked for, can be written (a
// regular file or a new one, not the -o file), looked at before anything
// is read; the message when not.
std::optional<std::string> CheckNamesTable(const DistOptions& options);

// Writes the table of the numbered names of `names` (phylip::NamesTable)
// to the --names-table file, if one was asked for, replacing it in one
// step; the message on failure.
std::optional<std::string> WriteNamesTable(const DistOptions& options,
                                           std::span<const std::string> names);

// The cores this process may run on (at least 1).
unsigned AvailableCores();

// The whole command on parsed options; gives the exit code. Messages go
// to standard error as "peltrix-dist: ...".
int RunDist(const DistOptions& options);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_COMMAND_H_
