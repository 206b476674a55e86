#ifndef PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_OPTIONS_H_
#define PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/command_line.h"
#include "distances/formats/dist_formats.h"

// The command line of peltrix-dist.
namespace peltrix::dist {

struct DistOptions {
  std::string input;   // a file name, or "-" for standard input
  std::string output;  // empty: standard output
  OutputFormat format = OutputFormat::kTsv;
  // --gap: each one, folded to upper case; empty: the default rule, which
  // compares the bases alone.
  std::string gap_characters;
  bool rna = false;  // U and u are T
  bool complete_deletion = false;
  // Positions from..to, counted from 1, inclusive; the whole length when
  // not given. `range_to` past the length stops at the length.
  std::optional<std::uint64_t> range_from;
  std::optional<std::uint64_t> range_to;
  std::uint64_t min_sites = 0;         // fewer compared sites: few_sites
  std::optional<double> max_distance;  // tsv: only pairs with K at or below
  int digits = 6;                      // phylip: decimals of a distance
  bool relaxed_names = false;          // phylip: whole names, not 10 chars
  bool number_names = false;           // phylip: S01, S02, ... for names
  std::string names_table;  // phylip: where the numbered names' table goes
  std::optional<double> undefined;  // phylip: the value of an undefined K
  unsigned threads = 0;             // 0: every core this process may use
  bool quiet = false;
  bool sync = false;  // -o FILE reaches the disk before it is put in place
  bool help = false;
  bool version = false;
  // --shard K/N or auto/N: write part K of N as a shard file (shard_run.h).
  std::string shard;

  // The format's part of the options.
  FormatChoice Format() const {
    return {format,        max_distance, digits,
            relaxed_names, number_names, undefined};
  }
};

// The text of --help.
std::string DistHelp();

// Parses the arguments after the program name. Options take their value as
// the next argument or after '=' ("--format tsv", "--format=tsv"; "-t 4",
// "-t4"). False, with `error` set, for an unknown option, a missing or
// malformed value, an option that the chosen format does not use, or not
// exactly one input (none is needed with --help). The `extra` options, a
// subcommand's own (or ones it refuses), are looked up before these.
bool ParseDistArguments(std::span<const std::string_view> args,
                        DistOptions& parsed, std::string& error,
                        std::span<const tools::ValueOption> extra = {});

// True when the option `name` ("--format", "-t") takes a value.
bool TakesValue(std::string_view name);

// The name of a format as the command line spells it.
std::string_view FormatName(OutputFormat format);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_OPTIONS_H_
