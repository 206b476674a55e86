#include "distances/command/dist_command.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "common/command.h"
#include "common/output_file.h"
#include "distances/command/progress.h"
#include "distances/input/input_rule.h"
#include "distances/kernel/pair_kernel.h"
#include "distances/pairs/counted_pairs.h"
#include "distances/pairs/ordered_blocks.h"
#include "phylip/phylip_names.h"

namespace peltrix::dist {
namespace {

constexpr std::string_view kProgram = "peltrix-dist";

// The rows a row block of a run on `workers` threads comes in
// (kLineRowStep for a run that writes a line for most pairs). Whether a
// tsv of the pairs up to a distance does is told by the text of a sample:
// ranges of pairs spread over the triangle, formatted as the run would.
std::size_t RowStep(const PairCounter& counter, PairFormat& format,
                    std::uint64_t min_sites, unsigned workers) {
  // One thread writes each block's text as it makes it, waiting for no
  // other block.
  if (workers <= 1) return kTileRows;
  if (format.WritesEveryPair()) return kLineRowStep;
  const FigureChoice figures = format.Figures();
  // The matrices write no line a pair but keep a distance a pair besides
  // the counts of each thread's block (32 bytes a pair): half tiles hold
  // those counts to some 2.5 MB a thread at 5,000 sequences, in nearly the
  // time of whole ones.
  if (!figures.all_up_to) return kTileRows / 2;
  constexpr std::uint64_t kRanges = 16;
  constexpr std::uint64_t kRangePairs = 64;
  // Lines of some 180 bytes for one pair in ten or fewer.
  constexpr std::uint64_t kFewBytesAPair = 16;
  const std::uint64_t total = PairCount(counter.sequences());
  PairCounter::Scratch scratch;
  std::string text;
  std::uint64_t sampled = 0;
  for (std::uint64_t r = 0; r < kRanges; ++r) {
    const std::uint64_t begin = total / kRanges * r;
    const PairRange range{begin, std::min(total, begin + kRangePairs)};
    counter.CountRange(range, min_sites, figures, scratch,
                       [&](const PairBatch& batch) {
                         format.Format(batch, text);
                         sampled += batch.pairs.size();
                       });
  }
  return text.size() <= kFewBytesAPair * sampled ? kTileRows : kLineRowStep;
}

// The rest of a format's output, written on a thread of its own beside
// the counting (FinishAsCounted) of `pairs` pairs, which the counting
// advances through counted(); the thread is joined before the run ends,
// however it ends.
class WriterBeside {
 public:
  WriterBeside(PairFormat& format, const WriteText& write, std::uint64_t pairs)
      : counted_(pairs), thread_([&format, &write, this] {
          // A failed write stops the counting at once, and with it the
          // rows still waiting for their pairs.
          const WriteText write_or_stop = [&write,
                                           this](std::string_view text) {
            if (write(text)) return true;
            counted_.Stop();
            return false;
          };
          try {
            written_ =
                format.FinishAsCounted(write_or_stop, counted_, problem_);
          } catch (...) {
            thrown_ = std::current_exception();
          }
          // So does a writer that failed otherwise, or threw.
          if (!written_) counted_.Stop();
        }) {}
  ~WriterBeside() { Join(); }
  WriterBeside(const WriterBeside&) = delete;
  WriterBeside& operator=(const WriterBeside&) = delete;

  CountedPairs& counted() { return counted_; }

  // Waits for the writer: whether it wrote everything, with its problem in
  // `problem`; throws what it threw.
  bool Finish(std::string& problem) {
    Join();
    if (thrown_) std::rethrow_exception(thrown_);
    problem = problem_;
    return written_;
  }

 private:
  void Join() {
    // Pairs not counted by now never will be.
    counted_.Stop();
    if (thread_.joinable()) thread_.join();
  }

  CountedPairs counted_;
  bool written_ = false;
  std::string problem_;
  std::exception_ptr thrown_;
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace

InputRules RulesFor(const DistOptions& options) {
  // More threads than cores would only take turns at reading.
  const unsigned cores = AvailableCores();
  InputRules rules{
      options.gap_characters, options.format == OutputFormat::kReport,
      options.threads > 0 ? std::min(options.threads, cores) : cores};
  rules.rna = options.rna;
  return rules;
}

tools::Failure PrepareRun(Alignment& alignment, const DistOptions& options,
                          DistRun& run) {
  ColumnChoice choice;
  choice.begin = options.range_from
                     ? static_cast<std::size_t>(std::min<std::uint64_t>(
                           *options.range_from - 1, alignment.length))
                     : 0;
  choice.end = options.range_to
                   ? static_cast<std::size_t>(std::min<std::uint64_t>(
                         *options.range_to, alignment.length))
                   : alignment.length;
  choice.complete_deletion = options.complete_deletion;

  // A matrix that cannot fit is refused before any pair is counted.
  savefile::PlatformMemoryProbe memory;
  if (auto problem =
          HeldBytesProblem(options.format, alignment.names.size(), memory))
    return problem;
  FormatContext context{alignment.names, alignment.length,
                        !options.range_from.has_value(), ThreadsFor(options)};
  run.format = MakePairFormat(options.Format(), std::move(context));
  if (run.format->NeedsGapRuns()) {
    run.counter.emplace(PairCounter::WithGapRuns(alignment, choice));
    std::vector<unsigned char>().swap(alignment.codes);
  } else {
    run.counter.emplace(alignment, choice);
  }
  run.planes = &alignment.planes;
  std::string problem;
  if (!run.format->Begin(run.head, problem)) return problem;
  return std::nullopt;
}

bool ExecuteRun(DistRun& run, std::uint64_t min_sites, unsigned threads,
                const WriteText& write,
                const std::function<void(std::uint64_t)>& progress,
                std::string& problem) {
  problem.clear();
  if (!write(run.head)) return false;
  PairFormat& format = *run.format;
  // A matrix that may go out before its last pair is counted writes its
  // rows beside the counting, each once the pairs it needs are counted,
  // instead of all of them after it; its writer gets a core of its own
  // (5,000 sequences on 15 threads, PHYLIP of 275 MB: 454 ms against 481 ms
  // beside 15 counting threads).
  const bool writes_beside = threads > 1 && format.WritesAsCounted();
  const unsigned workers =
      WorkersBesideWriter(threads, format.WritesEveryPair() || writes_beside);
  std::optional<WriterBeside> beside;
  if (writes_beside)
    beside.emplace(format, write, PairCount(run.counter->sequences()));
  const bool completed = RunPairs(
      *run.counter, min_sites, format.Figures(), workers,
      [&format](const PairBatch& batch, std::string& text) {
        format.Format(batch, text);
      },
      [&](std::string_view text, std::uint64_t done) {
        if (beside) {
          // The blocks of a matrix have no text of their own.
          beside->counted().Advance(done);
          progress(done);
          return !beside->counted().Stopped();
        }
        if (!write(text)) return false;
        progress(done);
        return true;
      },
      kMostBlockPairs, RowStep(*run.counter, format, min_sites, workers));
  run.counter.reset();
  if (run.planes != nullptr) *run.planes = SitePlanes(0);
  if (beside) return beside->Finish(problem) && completed;
  if (!completed) return false;
  return format.Finish(write, problem);
}

tools::Failure CheckNamesTable(const DistOptions& options,
                               std::span<const std::string> inputs) {
  if (options.names_table.empty()) return std::nullopt;
  tools::OutputTarget table;
  if (auto failure = tools::FindOutputTarget(options.names_table, table))
    return failure;
  if (auto failure = tools::CheckNotAnInput(table, inputs)) return failure;
  tools::OutputTarget output;
  if (!options.output.empty() &&
      !tools::FindOutputTarget(options.output, output) &&
      tools::SameFileKey(output) == tools::SameFileKey(table)) {
    return "the outputs " + options.output + " and " + options.names_table +
           " are the same file";
  }
  return std::nullopt;
}

tools::Failure WriteNamesTable(const DistOptions& options,
                               std::span<const std::string> names) {
  if (options.names_table.empty()) return std::nullopt;
  return tools::WriteFileAtomically(options.names_table,
                                    phylip::NamesTable(names));
}

unsigned AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ThreadsFor(const DistOptions& options) {
  return options.threads > 0 ? options.threads : AvailableCores();
}

int RunToOutput(const DistOptions& options, std::span<const std::string> inputs,
                const PrepareWork& prepare) {
  if (auto failure = CheckNamesTable(options, inputs)) {
    tools::Complain(kProgram, *failure);
    return tools::kRefused;
  }
  tools::OutputChoices choices;
  choices.sync = options.sync;
  choices.gzip = options.output.ends_with(".gz");
  choices.inputs = inputs;
  tools::OutputFile output;
  if (tools::Failure failure = output.Open(options.output, choices)) {
    tools::Complain(kProgram, *failure);
    return tools::kRefused;
  }
  RunWork work;
  const std::vector<std::string> problems = prepare(work);
  if (!problems.empty()) {
    output.Abandon();
    for (const std::string& problem : problems) {
      tools::Complain(kProgram, problem);
    }
    return tools::kRefused;
  }
  Progress progress(!options.quiet && tools::IsTerminal(STDERR_FILENO),
                    work.pairs);
  std::string problem;
  const bool written = work.execute(
      [&output](std::string_view text) { return output.Write(text); },
      [&progress](std::uint64_t done) { progress.Update(done); }, problem);
  progress.Erase();
  if (!written) {
    output.Abandon();
    tools::Complain(kProgram, problem.empty() ? output.failure() : problem);
    return tools::kRefused;
  }
  if (tools::Failure failure = output.Commit()) {
    tools::Complain(kProgram, *failure);
    return tools::kRefused;
  }
  if (auto failure = WriteNamesTable(options, work.names)) {
    tools::Complain(kProgram, *failure);
    return tools::kRefused;
  }
  return tools::kSucceeded;
}

int RunOnAlignment(const DistOptions& options, Alignment& alignment,
                   const PrepareWork& prepare) {
  const InputRules rules = RulesFor(options);
  const int code = RunToOutput(options, std::span(&options.input, 1),
                               [&](RunWork& work) -> std::vector<std::string> {
                                 if (tools::Failure failure = ReadAlignment(
                                         options.input, rules, alignment)) {
                                   return {*failure};
                                 }
                                 return prepare(work);
                               });
  // Once the output is whole, below the progress line it replaced.
  if (code == tools::kSucceeded && !options.quiet)
    tools::Complain(kProgram, RuleText(rules, alignment.gaps));
  return code;
}

int RunDist(const DistOptions& options) {
  if (options.help) return tools::ShowHelp(DistHelp());
  const std::string shown =
      options.input == "-" ? "standard input" : options.input;
  Alignment alignment;
  DistRun run;
  return RunOnAlignment(
      options, alignment, [&](RunWork& work) -> std::vector<std::string> {
        if (tools::Failure problem = PrepareRun(alignment, options, run)) {
          return {shown + ": " + *problem};
        }
        const std::size_t n = alignment.size();
        work.pairs = PairsBeforeRow(n, n > 0 ? n - 1 : 0);
        work.names = alignment.names;
        const unsigned threads = ThreadsFor(options);
        work.execute = [&, threads](
                           const WriteText& write,
                           const std::function<void(std::uint64_t)>& progress,
                           std::string& problem) {
          const bool written = ExecuteRun(run, options.min_sites, threads,
                                          write, progress, problem);
          if (!problem.empty()) problem = shown + ": " + problem;
          return written;
        };
        return {};
      });
}

}  // namespace peltrix::dist
