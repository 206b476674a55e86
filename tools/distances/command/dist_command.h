#ifndef PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_COMMAND_H_
#define PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_COMMAND_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/tool_files.h"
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
  // The alignment's planes, which the counter reads.
  SitePlanes* planes = nullptr;
};

// The alignment-reading rules the options ask for.
InputRules RulesFor(const DistOptions& options);

// Makes `run` ready for `alignment` (which must outlive it); the format
// refusing the alignment gives its reason. Frees the base codes once they
// are copied out.
tools::Failure PrepareRun(Alignment& alignment, const DistOptions& options,
                          DistRun& run);

// Counts every pair on `threads` threads and writes the whole output
// through `write`; `progress` hears the pairs done. Once the pairs are
// counted, frees the counter and the alignment's planes, so that what a
// matrix writes at its end takes their room. False with `problem`
// naming the pair the format refused, or empty when `write` failed.
bool ExecuteRun(DistRun& run, std::uint64_t min_sites, unsigned threads,
                const WriteText& write,
                const std::function<void(std::uint64_t)>& progress,
                std::string& problem);

// Whether the --names-table file, if one was asked for, can be written (a
// regular file or a new one, neither the -o file nor one of `inputs`),
// looked at before anything is read; the message when not.
tools::Failure CheckNamesTable(const DistOptions& options,
                               std::span<const std::string> inputs);

// Writes the table of the numbered names of `names` (phylip::NamesTable)
// to the --names-table file, if one was asked for, replacing it in one
// step; the message on failure.
tools::Failure WriteNamesTable(const DistOptions& options,
                               std::span<const std::string> names);

// The cores this process may run on (at least 1).
unsigned AvailableCores();

// The threads `options` ask for: every core when -t is not given.
unsigned ThreadsFor(const DistOptions& options);

// What a run writes once its output is open.
struct RunWork {
  std::uint64_t pairs = 0;             // the pairs the progress line counts to
  std::span<const std::string> names;  // for --names-table
  // Writes the whole output through `write`; `progress` hears the pairs
  // done. False with `problem` set when the run is refused, or empty when
  // `write` failed.
  std::function<bool(const WriteText& write,
                     const std::function<void(std::uint64_t)>& progress,
                     std::string& problem)>
      execute;
};

// Makes the work of a run ready, reading what it needs; the messages to
// show when it cannot.
using PrepareWork = std::function<std::vector<std::string>(RunWork& work)>;

// The steps that a whole run, a shard and a merge share: the output
// (`options.output`, else standard output; gzip-compressed when its name
// ends in ".gz", on the disk before it is put in place with --sync) is
// opened before anything is read, refused when it is one of `inputs`,
// then `prepare` makes the work
// ready, which runs with the progress line beside it; the output is put in
// place once the work succeeded, and abandoned otherwise. Every failure is a
// message on standard error as "peltrix-dist: ...". Gives the exit code.
int RunToOutput(const DistOptions& options, std::span<const std::string> inputs,
                const PrepareWork& prepare);

// RunToOutput for a run on the alignment of `options.input`: `prepare`
// goes on once it is read into `alignment`.
int RunOnAlignment(const DistOptions& options, Alignment& alignment,
                   const PrepareWork& prepare);

// The whole command on parsed options; gives the exit code.
int RunDist(const DistOptions& options);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_COMMAND_H_
