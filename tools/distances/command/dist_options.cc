/*
 * Turns the arguments of the command line into a DistOptions, tells which options take a value,
 * and holds the text of --help. Two tables drive it: one pairs format names with formats, the
 * other lists the options with a value. ParseDistArguments wraps each row of the second in a
 * callback to TakeValue and hands them to tools::ParseArguments along with the plain flags.
 * TakeValue checks one value by itself, while CheckForFormat judges the options together, so it
 * has to run after the values are taken, as --format may come last.
 */
#include "distances/command/dist_options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "common/command_line.h"

namespace peltrix::dist {
namespace {

struct FormatEntry {
  std::string_view name;
  OutputFormat format;
};

// Read both ways: TakeValue goes from name to format, FormatName from format to name. A new format
// needs a row here, and its name added by hand to the message in TakeValue and to DistHelp.
constexpr FormatEntry kFormats[] = {
    {"tsv", OutputFormat::kTsv},
    {"phylip", OutputFormat::kPhylip},
    {"phylip-lower", OutputFormat::kPhylipLower},
    {"mat", OutputFormat::kMat},
    {"report", OutputFormat::kReport},
};

bool IsPhylip(OutputFormat format) {
  return format == OutputFormat::kPhylip ||
         format == OutputFormat::kPhylipLower;
}

// A whole number of decimal digits, no sign, that fits 64 bits.
bool ParseCount(std::string_view text, std::uint64_t& value) {
  // An empty text fails, which is how --range refuses "-5" and "5-": one side of the dash is
  // empty.
  if (text.empty()) return false;
  const char* const end = text.data() + text.size();
  // from_chars takes no space or sign here and stops at the first character that is not a digit,
  // so "12x" parses as 12 and fails only because `at` is short of `end`. `value` then holds 12
  // already: callers must not use it after false.
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end;
}

// A finite number in the C locale's form ("0.25", "-1", "1e-3").
bool ParseNumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  const char* const end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // from_chars also reads "inf" and "nan" as numbers, so isfinite is needed to refuse them;
  // "1e999" is out of range and fails by its error code.
  return error == std::errc() && at == end && std::isfinite(value);
}

// The options that take a value, and where they store it.
enum class Valued {
  kFormat,
  kGap,
  kRange,
  kMinSites,
  kMaxDistance,
  kDigits,
  kUndefined,
  kThreads,
  kOutput,
  kShard,
  kNamesTable,
};

struct ValuedEntry {
  std::string_view name;
  Valued which;
};

// The one list of options that take a value: ParseDistArguments builds the parser's entries from
// it, and TakesValue tells merge from it which arguments are followed by a value. A new row also
// needs its own case in TakeValue.
constexpr ValuedEntry kValued[] = {
    {"--format", Valued::kFormat},
    {"--gap", Valued::kGap},
    {"--range", Valued::kRange},
    {"--min-sites", Valued::kMinSites},
    {"--max-distance", Valued::kMaxDistance},
    {"--digits", Valued::kDigits},
    {"--undefined", Valued::kUndefined},
    {"-t", Valued::kThreads},
    {"-o", Valued::kOutput},
    {"--shard", Valued::kShard},
    {"--names-table", Valued::kNamesTable},
};

// What the options given say, before the format decides which are allowed.
struct Given {
  bool max_distance = false;
  // "--digits 6" stores the same value as the default, so only this flag lets CheckForFormat
  // refuse it for tsv.
  bool digits = false;
  bool undefined = false;
  bool min_sites = false;
};

// Checks one value and stores it in `parsed`, or sets `error` and gives false. A second value for
// the same option overwrites the first. Nothing here looks at the other options, since a later
// argument may still change the format.
bool TakeValue(Valued which, std::string_view name, std::string_view value,
               DistOptions& parsed, Given& given, std::string& error) {
  const std::string option(name);
  switch (which) {
    case Valued::kFormat:
      for (const FormatEntry& entry : kFormats) {
        if (entry.name == value) {
          parsed.format = entry.format;
          return true;
        }
      }
      error = "unknown format \"" + std::string(value) +
              "\" (tsv, phylip, phylip-lower, mat or report)";
      return false;
    case Valued::kGap:
      if (value.empty()) {
        error = "option --gap needs at least one character";
        return false;
      }
      parsed.gap_characters = std::string(value);
      return true;
    case Valued::kRange: {
      const std::size_t dash = value.find('-');
      std::uint64_t from = 0;
      std::uint64_t to = 0;
      // The test for a missing dash has to come first: npos + 1 wraps to 0, so for "7" both halves
      // would be the whole text and it would pass as 7-7. For "10-200" the dash is at 2, giving 10
      // and 200; "3--5" fails, as "-5" is no count.
      if (dash == std::string_view::npos ||
          !ParseCount(value.substr(0, dash), from) ||
          !ParseCount(value.substr(dash + 1), to) || from < 1 || to < from) {
        error =
            "option --range needs FROM-TO, two positions counted from 1 "
            "with FROM at most TO, not \"" +
            std::string(value) + "\"";
        return false;
      }
      // Both ends are set together, still counted from 1 and inclusive; ChoiceFor makes them a
      // half-open range from 0. A TO past the alignment's length passes here, as the length is not
      // known yet.
      parsed.range_from = from;
      parsed.range_to = to;
      return true;
    }
    case Valued::kMinSites:
      if (!ParseCount(value, parsed.min_sites)) {
        error = "option --min-sites needs a whole number, not \"" +
                std::string(value) + "\"";
        return false;
      }
      given.min_sites = true;
      return true;
    case Valued::kMaxDistance: {
      double k = 0;
      if (!ParseNumber(value, k)) {
        error = "option --max-distance needs a number, not \"" +
                std::string(value) + "\"";
        return false;
      }
      parsed.max_distance = k;
      given.max_distance = true;
      return true;
    }
    case Valued::kDigits: {
      std::uint64_t digits = 0;
      // Bounded while still 64 bits wide, so the cast to int below cannot cut a large number down
      // to an allowed one.
      if (!ParseCount(value, digits) || digits > kMaxDigits) {
        error = "option --digits needs a whole number from 0 to " +
                std::to_string(kMaxDigits) + ", not \"" + std::string(value) +
                "\"";
        return false;
      }
      parsed.digits = static_cast<int>(digits);
      given.digits = true;
      return true;
    }
    case Valued::kUndefined: {
      double undefined = 0;
      if (!ParseNumber(value, undefined)) {
        error = "option --undefined needs a number, not \"" +
                std::string(value) + "\"";
        return false;
      }
      parsed.undefined = undefined;
      given.undefined = true;
      return true;
    }
    case Valued::kThreads: {
      std::uint64_t threads = 0;
      // Zero is refused because DistOptions uses 0 threads for "every core", which is asked for by
      // leaving -t out.
      if (!ParseCount(value, threads) || threads < 1 || threads > 4096) {
        error = "option -t needs a number of threads from 1 to 4096, not \"" +
                std::string(value) + "\"";
        return false;
      }
      parsed.threads = static_cast<unsigned>(threads);
      return true;
    }
    case Valued::kOutput:
      // An empty name would mean standard output in DistOptions, so it is refused rather than
      // writing there.
      if (value.empty()) {
        error = "option -o needs a file name";
        return false;
      }
      parsed.output = std::string(value);
      return true;
    case Valued::kShard:  // checked when the run starts: auto reads a variable
      parsed.shard = std::string(value);
      return true;
    case Valued::kNamesTable:
      // An empty names_table means that no table was asked for, so an empty value would be ignored
      // silently.
      if (value.empty()) {
        error = "option --names-table needs a file name";
        return false;
      }
      parsed.names_table = std::string(value);
      return true;
  }
  error = "unknown option " + option;
  return false;
}

// Refuses the options that the chosen format does not use.
bool CheckForFormat(const DistOptions& parsed, const Given& given,
                    std::string& error) {
  const std::string format(FormatName(parsed.format));
  const auto refuse = [&](std::string_view option, std::string_view use) {
    error = "option " + std::string(option) + " does not apply to --format " +
            format + " (" + std::string(use) + ")";
    return false;
  };
  if (given.max_distance && parsed.format != OutputFormat::kTsv)
    return refuse("--max-distance", "it is for tsv only");
  if (!IsPhylip(parsed.format)) {
    if (given.digits) return refuse("--digits", "it is for phylip only");
    if (parsed.relaxed_names)
      return refuse("--relaxed-names", "it is for phylip only");
    if (given.undefined) return refuse("--undefined", "it is for phylip only");
    if (parsed.number_names)
      return refuse("--number-names", "it is for phylip only");
    if (!parsed.names_table.empty())
      return refuse("--names-table", "it is for phylip only");
  }
  // A format other than phylip was refused above, so what is left to check here is a table without
  // numbered names to list.
  if (!parsed.names_table.empty() && !parsed.number_names) {
    error = "option --names-table needs --number-names";
    return false;
  }
  if (parsed.relaxed_names && parsed.number_names) {
    error = "options --relaxed-names and --number-names exclude each other";
    return false;
  }
  // "--min-sites 0" is refused too, as the test is on the option being given, not on its value.
  if (given.min_sites && (parsed.format == OutputFormat::kMat ||
                          parsed.format == OutputFormat::kReport))
    return refuse("--min-sites",
                  "mat and report write every pair as peltrix does");
  return true;
}

}  // namespace

// `name` must be the bare option: "--digits=3" and "-t4" match no row and give false.
// ParseMergeArguments relies on this to leave the next argument alone when the value is already
// attached.
bool TakesValue(std::string_view name) {
  for (const ValuedEntry& entry : kValued) {
    if (entry.name == name) return true;
  }
  return false;
}

std::string_view FormatName(OutputFormat format) {
  for (const FormatEntry& entry : kFormats) {
    if (entry.format == format) return entry.name;
  }
  return "tsv";
}

// The limits and defaults are typed into this text, such as 0 to 17 decimals with 6 as the
// default: a change to DistOptions, kMaxDigits or the tables has to be repeated here.
std::string DistHelp() {
  return "Usage: peltrix-dist [OPTION]... ALIGNMENT\n"
         "\n"
         "Compares every pair of sequences of ALIGNMENT, an aligned FASTA "
         "or\n"
         "PHYLIP file (gzip-compressed or not; \"-\" reads standard input) "
         "or\n"
         "a save file,\n"
         "with the rules and arithmetic of peltrix: compared sites,\n"
         "transitions, transversions, gap runs, the percentage difference,\n"
         "A, B, K and their standard errors, pairwise deletion by default.\n"
         "\n"
         "  --format F          tsv (default), phylip, phylip-lower, mat or\n"
         "                      report\n"
         "  --gap CHARS         every character of CHARS is the gap and every\n"
         "                      other one is compared, as peltrix does;\n"
         "                      letters count in either case (default: A, C,\n"
         "                      G, T are compared, every other character is\n"
         "                      missing, like a gap)\n"
         "  --rna               read U as T (and u as t)\n"
         "  --complete-deletion drop every column where any sequence has a "
         "gap\n"
         "  --range FROM-TO     compare positions FROM to TO only (from 1)\n"
         "  --min-sites N       tsv, phylip: a pair of fewer compared sites\n"
         "                      has no estimate (status few_sites)\n"
         "  --max-distance K    tsv: write only the pairs whose K is at most "
         "K\n"
         "  --digits N          phylip: decimals of a distance, 0 to 17\n"
         "                      (default 6)\n"
         "  --relaxed-names     phylip: whole names instead of 10 characters\n"
         "  --number-names      phylip: the names S01, S02, ... (as many\n"
         "                      digits as the largest number needs) instead\n"
         "  --names-table FILE  with --number-names, write to FILE a line for\n"
         "                      each sequence: S01, a tab and its name\n"
         "  --undefined VALUE   phylip: write VALUE for a pair without K\n"
         "                      instead of refusing it\n"
         "  -t N                threads (default: every core); the output is\n"
         "                      the same for every N\n"
         "  -o FILE             write to FILE, replaced only once complete\n"
         "                      (default, and -o -: standard output); a FILE\n"
         "                      ending in .gz is written gzip-compressed\n"
         "  --sync              with -o FILE: put the data on the disk before\n"
         "                      FILE is replaced\n"
         "  --quiet             no progress line and no line naming the rule\n"
         "                      on standard error\n"
         "  --shard K/N         count only part K of N of the pairs and write\n"
         "                      them as a shard file; auto/N takes K from\n"
         "                      SLURM_ARRAY_TASK_ID (a Slurm job array)\n"
         "  -h, --help          show this help and exit\n"
         "  --version           show the version and exit\n"
         "\n"
         "   or: peltrix-dist merge [OPTION]... SHARD...\n"
         "\n"
         "Checks that the shard files are every part of one run (one input,\n"
         "one set of options) and writes what that run writes in one piece,\n"
         "byte for byte. Takes --format, -o, --sync, --max-distance,\n"
         "--digits, --relaxed-names, --number-names, --names-table,\n"
         "--undefined, -t and --quiet; the other options are in the shards.\n"
         "--format report needs shards made with it.\n"
         "\n"
         "   or: peltrix-dist summary --groups TABLE [OPTION]... ALIGNMENT\n"
         "\n"
         "Summarises a DNA-barcode library by the group of each sequence:\n"
         "nearest neighbours, the barcode gap, clusters, its figure (see\n"
         "peltrix-dist summary --help).\n"
         "\n"
         "tsv columns: i j name_i name_j sites transitions transversions\n"
         "gap_runs percent_difference A se_A B se_B K se_K status, status\n"
         "ok, saturated, no_sites or few_sites; undefined figures are NA.\n"
         "\n"
         "Exit status: 0 when the output was written, 1 when the input was\n"
         "refused or the output failed, 2 for a wrong command line.\n";
}

bool ParseDistArguments(std::span<const std::string_view> args,
                        DistOptions& parsed, std::string& error,
                        std::span<const tools::ValueOption> extra) {
  // Drops whatever an earlier parse left, so options not given have their defaults.
  parsed = DistOptions{};
  Given given;
  const tools::Flag flags[] = {
      {"--complete-deletion", &parsed.complete_deletion},
      {"--rna", &parsed.rna},
      {"--relaxed-names", &parsed.relaxed_names},
      {"--number-names", &parsed.number_names},
      {"--quiet", &parsed.quiet},
      {"--sync", &parsed.sync}};
  // A subcommand's options go in first, so where one has the name of a row in kValued it comes
  // before it.
  std::vector<tools::ValueOption> values(extra.begin(), extra.end());
  // Each callback keeps its own copy of the row but refers to `parsed` and `given`, so the
  // callbacks must not outlive this call.
  for (const ValuedEntry& entry : kValued) {
    values.push_back({entry.name, "a value", nullptr,
                      [&, entry](std::string_view value, std::string& fault) {
                        return TakeValue(entry.which, entry.name, value, parsed,
                                         given, fault);
                      }});
  }
  const tools::CommandSyntax syntax{
      flags, values, true,
      [&](std::string& fault) { return CheckForFormat(parsed, given, fault); }};
  tools::CommandLine line;
  if (!tools::ParseArguments(args, syntax, line, error)) return false;
  parsed.input = line.input;
  parsed.help = line.help;
  parsed.version = line.version;
  return true;
}

}  // namespace peltrix::dist
