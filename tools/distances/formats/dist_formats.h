#ifndef PELTRIX_TOOLS_DISTANCES_FORMATS_DIST_FORMATS_H_
#define PELTRIX_TOOLS_DISTANCES_FORMATS_DIST_FORMATS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/problem.h"
#include "distances/pairs/counted_pairs.h"
#include "distances/pairs/pair_results.h"
#include "savefile/memory_probe.h"

// The output formats of peltrix-dist, each fed from the stream of pair
// results (pair_results.h) and nothing else.
namespace peltrix::dist {

enum class OutputFormat { kTsv, kPhylip, kPhylipLower, kMat, kReport };

// The most decimals of a PHYLIP distance (--digits): those a double
// carries, so that no digit written is made up.
inline constexpr int kMaxDigits = std::numeric_limits<double>::max_digits10;

// Which format, and how it is written.
struct FormatChoice {
  OutputFormat format = OutputFormat::kTsv;
  std::optional<double> max_distance;  // tsv: only pairs with K at or below
  int digits = 6;                      // phylip: decimals of a distance
  bool relaxed_names = false;          // phylip: whole names, not 10 chars
  bool number_names = false;           // phylip: S01, S02, ... for names
  std::optional<double> undefined;     // phylip: the value of an undefined K
};

// What a format knows of the alignment besides the pairs.
struct FormatContext {
  std::vector<std::string> names;  // the sequences in input order
  std::size_t length = 0;          // positions of every sequence
  bool whole_length = true;        // no --range given
  unsigned threads = 1;            // for the text made at the end
};

// Takes the written text, a piece at a time; false when it could not be
// written (which stops the output).
using WriteText = std::function<bool(std::string_view text)>;

class PairFormat {
 public:
  virtual ~PairFormat() = default;

  // Whether the batches must carry the lengths of the gap runs.
  virtual bool NeedsGapRuns() const { return false; }

  // The figures of the pairs the format writes: the pairs may come with
  // only these worked out.
  virtual FigureChoice Figures() const { return {}; }

  // Whether it writes text for every pair as the pairs come (tsv of them
  // all, the report), so that writing it keeps a thread busy of its own.
  virtual bool WritesEveryPair() const { return false; }

  // The text in front of the first pair. False, with `problem` set, when
  // the format cannot write this alignment (phylip: names it cannot
  // tell apart).
  virtual bool Begin(std::string& out, std::string& problem) = 0;

  // Appends the text of `batch`, and keeps what the end needs. Batches come
  // in pair order, every pair exactly once; Format may run for several
  // batches at once on different threads.
  virtual void Format(const PairBatch& batch, std::string& out) = 0;

  // After the last batch: writes the rest of the output through `write`.
  // False, with `problem` empty when `write` failed, or naming the pair
  // the format cannot write (phylip: a pair without K).
  virtual bool Finish(const WriteText& write, std::string& problem) = 0;

  // Whether what Finish writes may be written while the pairs are still
  // counted, by FinishAsCounted: a matrix that cannot be refused once
  // begun, whose rows each need only the pairs before some point.
  virtual bool WritesAsCounted() const { return false; }

  // Finish on a thread of its own beside the counting, which stores its
  // batches as usual: it writes each part once `counted` holds the pairs
  // it needs; false when `write` failed or the counting stopped short.
  virtual bool FinishAsCounted(const WriteText& write,
                               const CountedPairs& counted,
                               std::string& problem) {
    return counted.WaitFor(counted.total()) && Finish(write, problem);
  }
};

// The bytes `format` keeps until its end for `n` sequences: a distance for
// each of the n(n-1)/2 pairs of the matrix formats (the largest figure
// when that does not fit in 64 bits), none for tsv, which writes each pair
// as it comes.
std::uint64_t HeldBytes(OutputFormat format, std::uint64_t n);

// The message refusing `format` for `n` sequences when what it keeps is
// more than `memory` can still give, naming the size it needs; nothing
// when it fits.
tools::Failure HeldBytesProblem(OutputFormat format, std::uint64_t n,
                                savefile::MemoryProbe& memory);

// The format the options ask for.
std::unique_ptr<PairFormat> MakePairFormat(const FormatChoice& options,
                                           FormatContext context);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_FORMATS_DIST_FORMATS_H_
