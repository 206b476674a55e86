/*
 * Writes one part of a run's pairs as a shard file, and puts the shards of a run back together in
 * a chosen format. RunShard refuses the options that belong to the formatting, then WriteShard
 * writes a header, the counted records and a trailer made with a checksum. RunMerge has
 * CheckShards look at the files and fill a ShardSet, and MergeShards streams its counts through a
 * PairFormat. In both, the work is set up in a callback and run later by RunToOutput or
 * RunOnAlignment, so the data it refers to is declared outside the callback.
 */
#include "distances/command/shard_run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/site_count.h"
#include "common/command.h"
#include "common/output_file.h"
#include "common/tool_files.h"
#include "distances/command/dist_command.h"
#include "distances/command/progress.h"
#include "distances/kernel/pair_kernel.h"
#include "distances/pairs/pair_results.h"

namespace peltrix::dist {
namespace {

constexpr std::string_view kProgram = "peltrix-dist";
// Pairs handed from the shards to the format at a time.
constexpr std::size_t kMergeBatch = 1 << 14;

std::string ShardOnly(std::string_view option) {
  return "option " + std::string(option) +
         " is for merge: a shard holds the counts, merge writes the format";
}

// The name of an option argument without its value: "--digits" of
// "--digits=3", "-t" of "-t4".
std::string_view OptionName(std::string_view arg) {
  // "-t4" has no dash in second place, so the name is its first two characters; a long option is
  // cut at '=', and one without '=' stays whole, as substr takes npos as the rest.
  if (arg.size() > 2 && arg[1] != '-') return arg.substr(0, 2);
  return arg.substr(0, arg.find('='));
}

}  // namespace

FigureOptions FigureOptionsFor(const DistOptions& options) {
  FigureOptions figures;
  figures.gap_characters = CanonicalGapCharacters(options.gap_characters);
  figures.rna = options.rna;
  figures.complete_deletion = options.complete_deletion;
  figures.range_from = options.range_from;
  figures.range_to = options.range_to;
  figures.min_sites = options.min_sites;
  // The lengths of gap runs are recorded for report alone; MergeShards refuses a format that needs
  // them from shards without them.
  figures.gap_run_lengths = options.format == OutputFormat::kReport;
  return figures;
}

ColumnChoice ChoiceFor(const DistOptions& options, std::size_t length) {
  // As the whole run chooses them: a range end past the length stops there.
  ColumnChoice choice;
  // Positions from 1, inclusive, become columns from 0 with the end left out: --range 11-500 on a
  // length of 300 gives begin 10 and end 300. A FROM past the length gives begin = end = 300, no
  // columns at all.
  choice.begin = options.range_from
                     ? static_cast<std::size_t>(std::min<std::uint64_t>(
                           *options.range_from - 1, length))
                     : 0;
  choice.end = options.range_to
                   ? static_cast<std::size_t>(
                         std::min<std::uint64_t>(*options.range_to, length))
                   : length;
  choice.complete_deletion = options.complete_deletion;
  return choice;
}

// When a write of the header or the records fails, it gives false and no trailer follows. Progress
// counts this part's pairs only, not those of the whole run.
bool WriteShard(const Alignment& alignment, const PairCounter& counter,
                const DistOptions& options, const ShardSpec& part_of,
                unsigned threads, const WriteText& write,
                const std::function<void(std::uint64_t)>& progress) {
  ShardHeader header;
  header.input_checksum = InputChecksum(alignment.names, alignment.planes);
  header.length = alignment.length;
  header.from_save_file = alignment.from_save_file;
  header.options = FigureOptionsFor(options);
  header.part_of = part_of;
  header.pairs = PartPairs(PairCount(alignment.size()), part_of);
  header.names = alignment.names;

  Checksum checksum;
  const std::string head = EncodeShardHeader(header);
  // The checksum covers the header and then the records in the order written; it goes into the
  // trailer, which is not covered itself.
  checksum.Update(head);
  if (!write(head)) return false;

  const BlockPlan blocks(alignment.size(), threads, kMostBlockPairs,
                         header.pairs);
  const bool lengths = header.options.gap_run_lengths;
  // One scratch per worker, kept from block to block, so that threads counting at once do not
  // share buffers.
  std::vector<PairCounter::Scratch> scratch(threads);
  std::uint64_t done = 0;
  const bool completed = RunOrderedBlocks(
      blocks.size(), threads,
      [&](unsigned worker, std::size_t b, std::string& text) {
        const PairRange pairs = blocks[b].pairs;
        PairCounter::Scratch& held = scratch[worker];
        counter.CountPairs(pairs.begin, pairs.end, held.counts, held.runs);
        AppendShardRecords(held.counts, lengths ? &held.runs : nullptr, text);
      },
      [&](std::size_t b, const std::string& text) {
        checksum.Update(text);
        if (!write(text)) return false;
        done += blocks[b].pairs.size();
        progress(done);
        return true;
      });
  return completed && write(EncodeShardTrailer(header.pairs.size(), checksum));
}

int RunShard(const DistOptions& options) {
  ShardSpec part_of;
  if (auto failure = ParseShardOption(options.shard, part_of)) {
    return tools::RefuseCommandLine(kProgram, *failure);
  }
  if (options.max_distance)
    return tools::RefuseCommandLine(kProgram, ShardOnly("--max-distance"));
  if (options.undefined)
    return tools::RefuseCommandLine(kProgram, ShardOnly("--undefined"));
  if (options.relaxed_names)
    return tools::RefuseCommandLine(kProgram, ShardOnly("--relaxed-names"));
  if (options.number_names)
    return tools::RefuseCommandLine(kProgram, ShardOnly("--number-names"));
  if (!options.names_table.empty())
    return tools::RefuseCommandLine(kProgram, ShardOnly("--names-table"));
  // DistOptions does not tell whether --digits was typed, so it is compared with the default:
  // "--digits 6" passes.
  if (options.digits != DistOptions{}.digits)
    return tools::RefuseCommandLine(kProgram, ShardOnly("--digits"));
  if (options.output.ends_with(".gz")) {
    return tools::RefuseCommandLine(
        kProgram, "-o " + options.output +
                      ": a shard file is not compressed; give a name without "
                      ".gz");
  }
  if (tools::IsStandardOutput(options.output) &&
      tools::IsTerminal(STDOUT_FILENO)) {
    tools::Complain(kProgram,
                    "a shard file is not text: give -o FILE or redirect "
                    "standard output");
    return tools::kRefused;
  }

  // Declared here, as work.execute refers to them after the callback that sets it has returned.
  Alignment alignment;
  std::optional<PairCounter> counter;
  return RunOnAlignment(
      options, alignment, [&](RunWork& work) -> std::vector<std::string> {
        const ColumnChoice choice = ChoiceFor(options, alignment.length);
        if (options.format == OutputFormat::kReport) {
          counter.emplace(PairCounter::WithGapRuns(alignment, choice));
          // Swapping with an empty vector gives the memory back, which clear() need not do; the
          // counter must be made first, as it is built from the alignment.
          std::vector<unsigned char>().swap(alignment.codes);
        } else {
          counter.emplace(alignment, choice);
        }
        work.pairs = PartPairs(PairCount(alignment.size()), part_of).size();
        const unsigned threads = ThreadsFor(options);
        // `threads` is captured by value because it is a local of this callback and is gone when
        // the work runs.
        work.execute = [&, threads](
                           const WriteText& write,
                           const std::function<void(std::uint64_t)>& progress,
                           std::string& /*problem*/) {
          return WriteShard(alignment, *counter, options, part_of, threads,
                            write, progress);
        };
        return {};
      });
}

// Sorts the arguments into shard files and options, then gives the options to ParseDistArguments,
// so that merge checks values and formats as a whole run does.
bool ParseMergeArguments(std::span<const std::string_view> args,
                         DistOptions& options, std::vector<std::string>& shards,
                         std::string& error) {
  // What the shards record: the merge takes it from them.
  static constexpr std::string_view kFromShards[] = {
      "--gap",  "--rna", "--range", "--min-sites", "--complete-deletion",
      "--shard"};
  std::vector<std::string_view> option_args;
  shards.clear();
  bool options_ended = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    if (options_ended || arg.empty() || arg.front() != '-') {
      shards.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "-") {
      error = "merge reads shard files, not standard input";
      return false;
    }
    // The value is cut off first, so "--range=1-5" is refused like "--range 1-5".
    const std::string_view name = OptionName(arg);
    if (std::find(std::begin(kFromShards), std::end(kFromShards), name) !=
        std::end(kFromShards)) {
      error = "option " + std::string(name) +
              " does not apply to merge (the shards record it: give it "
              "when making them)";
      return false;
    }
    option_args.push_back(arg);
    // The whole argument is looked up, not `name`: only an option without its value attached takes
    // the next argument. Without this step the "tsv" of "--format tsv" would be taken for a shard
    // file.
    if (TakesValue(arg)) {
      if (k + 1 == args.size()) {
        error = "option " + std::string(arg) + " needs a value";
        return false;
      }
      option_args.push_back(args[++k]);
    }
  }
  option_args.push_back("-");  // the one input the command line needs
  if (!ParseDistArguments(option_args, options, error)) return false;
  options.input.clear();
  if (!options.help && !options.version && shards.empty()) {
    error = "no shard files given";
    return false;
  }
  return true;
}

bool MergeShards(const ShardSet& set, const DistOptions& options,
                 unsigned threads_asked, const WriteText& write,
                 const std::function<void(std::uint64_t)>& progress,
                 std::string& problem) {
  problem.clear();
  const ShardHeader& header = set.header;
  savefile::PlatformMemoryProbe memory;
  if (auto held =
          HeldBytesProblem(options.format, header.names.size(), memory)) {
    problem = *held;
    return false;
  }
  // The context a whole run gives its format.
  std::unique_ptr<PairFormat> format = MakePairFormat(
      options.Format(),
      FormatContext{header.names, static_cast<std::size_t>(header.length),
                    !header.options.range_from.has_value(),
                    std::max(1u, threads_asked)});
  if (format->NeedsGapRuns() && !header.options.gap_run_lengths) {
    problem = "--format " + std::string(FormatName(options.format)) +
              " needs the lengths of the gap runs, which these shards do not "
              "hold: make them with --format " +
              std::string(FormatName(options.format));
    return false;
  }
  std::string text;
  if (!format->Begin(text, problem)) return false;
  if (!write(text)) return false;

  // The batches read are formatted on `threads` threads at once, and
  // written in order, before the next are read.
  struct Chunk {
    std::uint64_t first = 0;
    std::vector<SiteCounts> counts;
    std::vector<std::int64_t> runs;
  };
  const unsigned threads = std::max(1u, threads_asked);
  std::vector<Chunk> chunks(threads);
  // At most `threads` chunks are held: with 8 threads and batches of up to 16,384 pairs, 131,072
  // pairs at once.
  std::size_t filled = 0;
  const std::uint64_t n = header.names.size();
  const auto format_chunk = [&](unsigned /*worker*/, std::size_t c,
                                std::string& out) {
    const Chunk& chunk = chunks[c];
    std::vector<PairResult> pairs;
    pairs.reserve(chunk.counts.size());
    // The counts come without i and j, so these are worked out from the number of the chunk's
    // first pair and then stepped along with the records.
    PairIndex at = PairAt(n, chunk.first);
    std::size_t run = 0;
    for (const SiteCounts& pair_counts : chunk.counts) {
      PairResult result = MakePairResult(static_cast<std::uint32_t>(at.i),
                                         static_cast<std::uint32_t>(at.j),
                                         pair_counts, header.options.min_sites);
      // The chunk's runs lie end to end, and each pair marks where its own start: pairs with 2, 0
      // and 3 runs begin at 0, 2 and 2. With no runs held, each begins at 0.
      result.runs_begin = run;
      if (!chunk.runs.empty()) run += pair_counts.gap_runs;
      pairs.push_back(result);
      at = NextPair(n, at);
    }
    format->Format(PairBatch{pairs, chunk.runs}, out);
  };
  const auto flush = [&] {
    const bool written =
        RunOrderedBlocks(filled, threads, format_chunk,
                         [&](std::size_t c, const std::string& out) {
                           if (!write(out)) return false;
                           // Chunks are written in order, so the end of this one is the number of
                           // pairs done: a first of 16,384 with 16,384 pairs gives 32,768.
                           progress(chunks[c].first + chunks[c].counts.size());
                           return true;
                         });
    filled = 0;
    return written;
  };
  bool write_failed = false;
  const tools::Failure failed =
      StreamShards(set, kMergeBatch,
                   [&](std::uint64_t first, std::span<const SiteCounts> counts,
                       std::span<const std::int64_t> runs) {
                     Chunk& chunk = chunks[filled++];
                     chunk.first = first;
                     // A span does not own its data, so the chunk takes a copy, which may be
                     // formatted after this callback returns.
                     chunk.counts.assign(counts.begin(), counts.end());
                     chunk.runs.assign(runs.begin(), runs.end());
                     // A full set is flushed at once, which sets `filled` back to 0 and keeps the
                     // index above within `chunks`.
                     if (filled == chunks.size() && !flush()) {
                       write_failed = true;
                       return false;
                     }
                     return true;
                   });
  if (failed) {
    // After a failed write `problem` stays empty, which is how the caller tells it from a fault in
    // the shards.
    if (!write_failed) problem = *failed;
    return false;
  }
  // Formats the chunks left over when the last set was not full; it has to come before Finish,
  // which ends the output.
  if (!flush()) return false;
  return format->Finish(write, problem);
}

int RunMerge(std::span<const std::string_view> args) {
  DistOptions options;
  std::vector<std::string> paths;
  std::string error;
  if (!ParseMergeArguments(args, options, paths, error)) {
    return tools::RefuseCommandLine(kProgram, error);
  }
  if (options.help) return tools::ShowHelp(DistHelp());
  if (options.version) return tools::AnswerVersion(kProgram);
  // `work.names` is a span into this set and the work reads its header, so it must outlive the
  // call of RunToOutput.
  ShardSet set;
  return RunToOutput(options, paths, [&](RunWork& work) {
    std::vector<std::string> problems = CheckShards(paths, set);
    if (!problems.empty()) {
      problems.emplace_back("nothing written");
      return problems;
    }
    work.pairs = set.header.pairs.size();
    work.names = set.header.names;
    const unsigned threads = ThreadsFor(options);
    work.execute = [&, threads](
                       const WriteText& write,
                       const std::function<void(std::uint64_t)>& progress,
                       std::string& problem) {
      return MergeShards(set, options, threads, write, progress, problem);
    };
    return problems;
  });
}

}  // namespace peltrix::dist
