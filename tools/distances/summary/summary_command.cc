/*
 * Runs the summary command and the merge of its partial results. RunSummary parses the options,
 * reads the alignment and the groups table, checks the output names and only then starts the
 * costly pass over the pairs, which fills one SummaryState. A whole run turns that state into
 * tables and a figure through WriteSummary; a run with --shard encodes it with everything a merge
 * must know. RunSummaryMerge decodes such files, adds their states together and ends in the same
 * WriteSummary. Problems are reported on the way and returned as an exit status.
 */
#include "distances/summary/summary_command.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "common/command.h"
#include "common/output_file.h"
#include "common/tool_files.h"
#include "distances/command/dist_command.h"
#include "distances/command/progress.h"
#include "distances/command/shard_run.h"
#include "distances/shards/shard_merge.h"
#include "distances/summary/gap_figure.h"
#include "distances/summary/summary_file.h"
#include "distances/summary/summary_pass.h"
#include "distances/summary/summary_tables.h"

namespace peltrix::dist {
namespace {

constexpr std::string_view kProgram = "peltrix-dist";

// The options of the output formats, which the summary's own files
// replace.
constexpr std::string_view kFormatOptions[] = {"--format", "--max-distance",
                                               "--digits", "--undefined"};

std::string NotForSummary(std::string_view option) {
  return "option " + std::string(option) +
         " does not apply to summary (it writes its own files)";
}

// The files of a summary with prefix `prefix`, and their texts.
struct SummaryFile {
  std::string name;
  std::string text;
};

// The order is relied on by WriteSummary, which fills the texts by position: nearest and groups
// first, the two cluster files next if there are any, the figure last. The texts stay empty until
// then, so the same list can serve for checking the names before the work.
std::vector<SummaryFile> SummaryFiles(const std::string& prefix,
                                      bool clusters) {
  std::vector<SummaryFile> files = {{prefix + ".nearest.tsv", ""},
                                    {prefix + ".groups.tsv", ""}};
  if (clusters) {
    files.push_back({prefix + ".clusters.tsv", ""});
    files.push_back({prefix + ".cluster_groups.tsv", ""});
  }
  files.push_back({prefix + ".gap.svg", ""});
  return files;
}

// Checks that every file can be written, and that none of them is one of
// `inputs`, before the work.
bool CheckTargets(const std::vector<SummaryFile>& files,
                  std::span<const std::string> inputs) {
  // Stops at the first name that is refused, with its message already shown.
  for (const SummaryFile& file : files) {
    tools::OutputTarget target;
    tools::Failure failure = tools::FindOutputTarget(file.name, target);
    if (!failure) failure = tools::CheckNotAnInput(target, inputs);
    if (failure) {
      tools::Complain(kProgram, *failure);
      return false;
    }
  }
  return true;
}

// Makes the texts of the files from the state of every pair and writes
// each file, replacing it once it is complete.
int WriteSummary(std::vector<SummaryFile>& files,
                 std::span<const std::string> names, const Groups& groups,
                 SummaryState& state, const std::optional<double>& threshold) {
  // Both a whole run and a merge pass here. After a merge the links come from several states
  // combined, so they are flattened again before the tables are made from them.
  if (!state.links.empty()) FlattenClusters(state.links);
  const std::string left_out = LeftOutLine(state);
  if (!left_out.empty()) tools::Complain(kProgram, left_out);
  SummaryTables tables = MakeSummaryTables(names, groups, state, threshold);
  files[0].text = std::move(tables.nearest);
  files[1].text = std::move(tables.groups);
  if (threshold) {
    files[2].text = std::move(tables.clusters);
    files[3].text = std::move(tables.cluster_groups);
  }
  // The figure is the last entry with or without the cluster files, at index 4 or 2. The draw rate
  // is worked out from the pair count of the whole run, not of a part, so it is the same however
  // the run was cut.
  files.back().text =
      GapFigure(state.within_bins, state.between_bins, state.between_pairs,
                DrawOneIn(PairCount(names.size())), threshold);
  // Each file is replaced as a whole, but the set is not: when a write fails, the files before it
  // in the list are already in place and those after it are not written.
  for (const SummaryFile& file : files) {
    if (tools::Failure failure =
            tools::WriteFileAtomically(file.name, file.text)) {
      tools::Complain(kProgram, *failure);
      return tools::kRefused;
    }
  }
  return tools::kSucceeded;
}

// The partial summary goes to -o FILE, else to standard output.
int WritePartial(const std::string& output, const std::string& bytes) {
  if (tools::Failure failure = tools::WriteFileAtomically(output, bytes)) {
    tools::Complain(kProgram, *failure);
    return tools::kRefused;
  }
  return tools::kSucceeded;
}

// The run of a partial summary as a shard header gives it, for the checks
// that parts are of one run.
ShardHeader RunOf(const PartialSummary& partial) {
  // Only the fields that a shard header shares are copied. The threshold and the groups have no
  // place in it, so OtherSummary compares those two itself.
  ShardHeader header;
  header.input_checksum = partial.input_checksum;
  header.length = partial.length;
  header.from_save_file = partial.from_save_file;
  header.options = partial.options;
  header.part_of = partial.part_of;
  header.pairs = partial.pairs;
  header.names = partial.names;
  return header;
}

std::string ThresholdText(const std::optional<double>& threshold) {
  if (!threshold) return "no --clusters";
  char text[32];
  // Without a precision to_chars gives the shortest text that reads back as the same number, so
  // two different thresholds never look alike in the message.
  const auto [end, error] = std::to_chars(text, text + sizeof text, *threshold);
  return error == std::errc() ? "--clusters " + std::string(text, end)
                              : "--clusters";
}

// Why `partial` (of `path`) is not of the run of `first` (of `first_path`).
tools::Failure OtherSummary(const std::string& path,
                            const PartialSummary& partial,
                            const std::string& first_path,
                            const PartialSummary& first) {
  // The alignment and the shared options are compared first, so a file of an unrelated run is
  // reported as such and not by its threshold or groups.
  if (tools::Failure other =
          OtherRun(path, RunOf(partial), first_path, RunOf(first))) {
    return other;
  }
  // Compared exactly, and no threshold differs from a threshold of 0. A merge could not make up
  // for links that one part did not collect.
  if (partial.threshold != first.threshold) {
    return path + ": made with other options than " + first_path + " (" +
           ThresholdText(partial.threshold) + ", not " +
           ThresholdText(first.threshold) + ")";
  }
  if (partial.groups != first.groups) {
    return path + ": made with another groups table than " + first_path;
  }
  return std::nullopt;
}

// The arguments of a summary merge: -o PREFIX and the files.
bool ParseSummaryMerge(std::span<const std::string_view> args,
                       std::string& prefix, std::vector<std::string>& paths,
                       bool& help, std::string& error) {
  bool options_ended = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    // The test for an empty argument must come before front(), which needs a character.
    if (options_ended || arg.empty() || arg.front() != '-') {
      paths.emplace_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help") {
      help = true;
    } else if (arg == "-o") {
      // An empty prefix is refused because RunSummaryMerge reads it as -o not given and would take
      // the recorded prefix instead.
      if (k + 1 == args.size() || args[k + 1].empty()) {
        error = "option -o needs a prefix of the files";
        return false;
      }
      prefix = std::string(args[++k]);
    } else {
      error = "option " + std::string(arg) +
              " does not apply to a merge of partial summaries (they record "
              "how they were made; merge takes -o PREFIX)";
      return false;
    }
  }
  // A request for help needs no files, but a wrong option beside it is still reported.
  if (!help && paths.empty()) {
    error = "no partial summaries given";
    return false;
  }
  return true;
}

}  // namespace

// Shown for a merge of partial summaries as well, which is why it describes both.
std::string SummaryHelp() {
  return "Usage: peltrix-dist summary --groups TABLE [--clusters T] "
         "[OPTION]... ALIGNMENT\n"
         "\n"
         "Summarises every pair of ALIGNMENT, a DNA-barcode library, by the\n"
         "group (species) of each sequence, holding no pair: writes\n"
         "  PREFIX.nearest.tsv         each sequence's nearest neighbour, the\n"
         "                             nearest of another group and the\n"
         "                             farthest of its own\n"
         "  PREFIX.groups.tsv          each group's largest K within, mean K\n"
         "                             within, smallest K to another group,\n"
         "                             the gap and its status (gap, overlap,\n"
         "                             singleton)\n"
         "  PREFIX.clusters.tsv        with --clusters: each sequence's "
         "cluster\n"
         "  PREFIX.cluster_groups.tsv  with --clusters: the groups of each\n"
         "                             cluster\n"
         "  PREFIX.gap.svg             the histograms of K within and "
         "between\n"
         "                             groups\n"
         "Pairs of a status other than ok are left out, and counted on\n"
         "standard error.\n"
         "\n"
         "  --groups TABLE      name TAB group, a line per sequence (a header\n"
         "                      line allowed)\n"
         "  --clusters T        single linkage of the pairs with K at most T\n"
         "  -o PREFIX           the files' prefix (default: ALIGNMENT's name\n"
         "                      without its extension)\n"
         "  --gap, --complete-deletion, --range, --min-sites, -t, --quiet\n"
         "                      as for a whole run\n"
         "  --shard K/N         summarise part K of N of the pairs into a\n"
         "                      partial summary (-o FILE); peltrix-dist merge\n"
         "                      [-o PREFIX] PARTIAL... writes the files of\n"
         "                      the whole run from every part\n"
         "  --help              show this help and exit\n";
}

bool ParseSummaryArguments(std::span<const std::string_view> args,
                           SummaryOptions& options, std::string& error) {
  options = SummaryOptions{};
  // Serves as an optional string here: it stays empty until --groups is seen, which tells a
  // missing option from a given one.
  tools::Failure groups;
  std::vector<tools::ValueOption> own = {
      {"--groups", "a groups table", &groups, nullptr},
      {"--clusters", "a distance", nullptr,
       [&options](std::string_view value, std::string& fault) {
         double threshold = 0;
         const char* const end = value.data() + value.size();
         const auto [at, failed] =
             std::from_chars(value.data(), end, threshold);
         // from_chars stops at the first character it cannot use, so `at` must have reached the
         // end, or "0.02x" would pass as 0.02. It also reads "inf" and "nan", which the finite
         // check turns away.
         if (value.empty() || failed != std::errc() || at != end ||
             !std::isfinite(threshold) || threshold < 0) {
           fault = "option --clusters needs a distance of 0 or more, not \"" +
                   std::string(value) + "\"";
           return false;
         }
         options.clusters = threshold;
         return true;
       }}};
  for (const std::string_view option : kFormatOptions) {
    // These options are registered only to be refused: the callback fails for any value with a
    // message that fits this command. The option is captured by value because the loop variable is
    // gone when the parser calls it.
    own.push_back({option, "a value", nullptr,
                   [option](std::string_view, std::string& fault) {
                     fault = NotForSummary(option);
                     return false;
                   }});
  }
  // A flag of the formats: refused before the formats' own check of it.
  for (const std::string_view arg : args) {
    // What follows "--" is an operand and may look like an option.
    if (arg == "--") break;
    if (arg == "--relaxed-names") {
      error = NotForSummary(arg);
      return false;
    }
  }
  if (!ParseDistArguments(args, options.dist, error, own)) return false;
  // Help comes before the check for --groups, so that "summary --help" works alone.
  if (options.dist.help) return true;
  if (!groups) {
    error = "summary needs --groups TABLE, the group of each sequence";
    return false;
  }
  options.groups = *groups;
  return true;
}

// Drops the directory, then ".gz", then one extension: "data/lib.fasta.gz" becomes "lib", so the
// files land in the current directory. A dot in first place is no extension, which leaves ".lib"
// as it is. When nothing remains, as for "data/", the name is "summary", the same as for standard
// input.
std::string DefaultPrefix(std::string_view input) {
  if (input == "-") return "summary";
  const std::size_t slash = input.rfind('/');
  std::string_view name =
      slash == std::string_view::npos ? input : input.substr(slash + 1);
  if (name.ends_with(".gz")) name.remove_suffix(3);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return name.empty() ? std::string("summary") : std::string(name);
}

// The checks run from cheap to costly: command line, terminal, input, names, groups and output
// names all come before the pairs are counted, so a long run does not end in a refusal that could
// have come at once.
int RunSummary(std::span<const std::string_view> args) {
  SummaryOptions options;
  std::string error;
  if (!ParseSummaryArguments(args, options, error)) {
    return tools::RefuseCommandLine(kProgram, error);
  }
  const DistOptions& dist = options.dist;
  if (dist.help) {
    return tools::ShowHelp(SummaryHelp());
  }
  // Standard input can be read only once.
  if (dist.input == "-" && options.groups == "-") {
    return tools::RefuseCommandLine(
        kProgram,
        "the alignment and the groups table cannot both be standard input");
  }
  std::optional<ShardSpec> part_of;
  if (!dist.shard.empty()) {
    part_of.emplace();
    if (auto failure = ParseShardOption(dist.shard, *part_of)) {
      return tools::RefuseCommandLine(kProgram, *failure);
    }
    // An empty output means standard output, and the partial summary is binary.
    if (dist.output.empty() && tools::IsTerminal(STDOUT_FILENO)) {
      tools::Complain(kProgram,
                      "a partial summary is not text: give -o FILE or "
                      "redirect standard output");
      return tools::kRefused;
    }
  }

  Alignment alignment;
  if (auto failure = ReadAlignment(dist.input, RulesFor(dist), alignment)) {
    tools::Complain(kProgram, *failure);
    return tools::kRefused;
  }
  const std::string shown = dist.input == "-" ? "standard input" : dist.input;
  // Must come before ReadGroups, which expects distinct names and would otherwise tie a group to
  // only one of the sequences that share a name.
  if (auto repeated = RepeatedName(alignment.names)) {
    tools::Complain(kProgram, shown + ": " + *repeated);
    return tools::kRefused;
  }
  std::string table;
  if (auto failure = tools::ReadWholeInput(options.groups, table)) {
    tools::Complain(kProgram, *failure);
    return tools::kRefused;
  }
  Groups groups;
  if (auto problem = ReadGroups(
          table, options.groups == "-" ? "standard input" : options.groups,
          alignment.names, groups)) {
    tools::Complain(kProgram, *problem);
    return tools::kRefused;
  }
  // Frees the table's memory before the pass, which clear() need not do. Nothing refers to it any
  // more, as Groups holds copies of the names.
  std::string().swap(table);

  const std::string prefix =
      dist.output.empty() ? DefaultPrefix(dist.input) : dist.output;
  std::vector<SummaryFile> files =
      SummaryFiles(prefix, options.clusters.has_value());
  const std::string inputs[] = {dist.input, options.groups};
  if (part_of) {
    // A part writes one file, so the names of the whole run's files are not checked. With no -o
    // the bytes go to standard output and there is no name to check.
    if (!dist.output.empty() && !CheckTargets({{dist.output, ""}}, inputs)) {
      return tools::kRefused;
    }
  } else if (!CheckTargets(files, inputs)) {
    return tools::kRefused;
  }

  const std::size_t n = alignment.size();
  const PairCounter counter(alignment, ChoiceFor(dist, alignment.length));
  // The state below has room for every sequence even when only a part of the pairs is counted, so
  // that the states of all parts can be combined.
  const PairRange range =
      part_of ? PartPairs(PairCount(n), *part_of) : PairRange{0, PairCount(n)};
  SummaryState state = EmptySummary(n, options.clusters.has_value());
  {
    // Progress is shown only on a terminal and counts the pairs of this part. The block ends its
    // life before any later message goes to standard error.
    Progress progress(!dist.quiet && tools::IsTerminal(STDERR_FILENO),
                      range.size());
    SummarizePairs(
        counter, SummaryRules{groups.of, dist.min_sites, options.clusters},
        range, dist.threads > 0 ? dist.threads : AvailableCores(), state,
        [&progress](std::uint64_t done) { progress.Update(done); });
  }
  if (!part_of) {
    return WriteSummary(files, alignment.names, groups, state,
                        options.clusters);
  }
  PartialSummary partial;
  // The checksum needs the names, so it has to be taken before they are moved into `partial`
  // below.
  partial.input_checksum = InputChecksum(alignment.names, alignment.planes);
  partial.length = alignment.length;
  partial.from_save_file = alignment.from_save_file;
  partial.options = FigureOptionsFor(dist);
  partial.threshold = options.clusters;
  partial.part_of = *part_of;
  partial.pairs = range;
  // Taken from the input's name and not from -o, which names the partial file in this mode. A
  // merge without -o thus writes the same files as a whole run without it.
  partial.prefix = DefaultPrefix(dist.input);
  partial.names = std::move(alignment.names);
  partial.groups = std::move(groups);
  // Flattened before the state is encoded, as WriteSummary does before it makes the tables.
  if (!state.links.empty()) FlattenClusters(state.links);
  partial.state = std::move(state);
  return WritePartial(dist.output, EncodePartialSummary(partial));
}

// Tells a merge of summaries from other merges by the content of the files, not by their names.
// One partial summary among the arguments is enough; files of another kind beside it are then
// reported by RunSummaryMerge.
bool NamesPartialSummary(std::span<const std::string_view> args) {
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "-o") {
      ++k;  // its value names an output
      continue;
    }
    if (args[k].empty() || args[k].front() == '-') continue;
    // Its first bytes only: a shard may be large.
    std::ifstream file{std::string(args[k]), std::ios::binary};
    char head[kPartialMagic.size()] = {};
    file.read(head, sizeof head);
    // A file that cannot be opened or is shorter than the magic leaves the stream failed, and it
    // counts as no partial summary.
    if (file && IsPartialSummary(std::string_view(head, sizeof head))) {
      return true;
    }
  }
  return false;
}

// Goes on after a bad file, so that one run reports the problems of all files. The first good part
// becomes `whole`, and later ones are compared with it and added into it.
int RunSummaryMerge(std::span<const std::string_view> args) {
  std::string prefix;
  std::vector<std::string> paths;
  bool help = false;
  std::string error;
  if (!ParseSummaryMerge(args, prefix, paths, help, error)) {
    return tools::RefuseCommandLine(kProgram, error);
  }
  if (help) {
    return tools::ShowHelp(SummaryHelp());
  }
  // Each part is read whole and checked, then added in; nothing is written
  // unless every part of one run is there once.
  std::vector<std::string> problems;
  std::optional<PartialSummary> whole;
  std::string first_path;
  std::map<std::uint64_t, std::string> parts;  // part: its file
  for (const std::string& path : paths) {
    std::string bytes;
    PartialSummary partial;
    tools::Failure failed = tools::ReadWholeInput(path, bytes);
    if (!failed) failed = DecodePartialSummary(bytes, path, partial);
    if (!failed && whole)
      failed = OtherSummary(path, partial, first_path, *whole);
    if (failed) {
      problems.push_back(*std::move(failed));
      continue;
    }
    // The part number is entered before the state is added, so a part given twice is reported with
    // both files and its pairs are not counted twice.
    const auto [at, inserted] = parts.emplace(partial.part_of.part, path);
    if (!inserted) {
      problems.push_back(Repeated(path, partial.part_of, at->second));
      continue;
    }
    if (!whole) {
      first_path = path;
      whole = std::move(partial);
    } else {
      CombineSummaries(whole->state, partial.state);
    }
  }
  // Asked only when some part was accepted, since the number of parts comes from it. With 1/3 and
  // 3/3 given, part 2 is missing. A part whose file was refused above also counts as missing, so
  // both messages can appear.
  if (whole) {
    if (tools::Failure missing = MissingParts(parts, whole->part_of.parts)) {
      problems.push_back(*std::move(missing));
    }
  }
  // Past this point `whole` is set: there is at least one path, and each path either gave a part
  // or left a problem.
  if (!problems.empty()) {
    for (const std::string& problem : problems) {
      tools::Complain(kProgram, problem);
    }
    tools::Complain(kProgram, "nothing written");
    return tools::kRefused;
  }
  // Without -o the prefix recorded in the first accepted part is used.
  std::vector<SummaryFile> files = SummaryFiles(
      prefix.empty() ? whole->prefix : prefix, whole->threshold.has_value());
  // The partial files count as inputs here, so a result cannot replace one of them.
  if (!CheckTargets(files, paths)) return tools::kRefused;
  return WriteSummary(files, whole->names, whole->groups, whole->state,
                      whole->threshold);
}

}  // namespace peltrix::dist
