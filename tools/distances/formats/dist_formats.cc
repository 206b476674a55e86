#include "distances/formats/dist_formats.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "analysis/distance_estimate.h"
#include "analysis/pair_comparison.h"
#include "common/problem.h"
#include "distances/formats/number_text.h"
#include "distances/input/page_mapping.h"
#include "distances/pairs/ordered_blocks.h"
#include "output/matrix_file_layout.h"
#include "output/matrix_output.h"
#include "output/report_destination.h"
#include "phylip/phylip_names.h"
#include "store/sequence_table.h"

namespace peltrix::dist {
namespace {

std::string Describe(const FormatContext& context, std::size_t s) {
  return phylip::DescribeSequence(s + 1, context.names[s]);
}

// Room for a whole line of the table but its two names: 6 counts, 7
// doubles, the status and 16 separators.
constexpr std::size_t kLineRoom = 6 * kCountRoom + 7 * kShortestRoom + 16 + 16;
// The text of the table and of the PHYLIP rows is gathered in pieces of
// this size.
constexpr std::size_t kPieceBytes = 16 << 10;

// Text made in a small buffer that stays in the cache, and appended to a
// string a piece at a time.
class PieceBuffer {
 public:
  // The buffer is left unset: only what Done marks written is appended.
  // cppcheck-suppress uninitMemberVar
  explicit PieceBuffer(std::string& out) : out_(out) {}
  PieceBuffer(const PieceBuffer&) = delete;
  PieceBuffer& operator=(const PieceBuffer&) = delete;

  // Where up to `room` bytes (at most kPieceBytes) may be written; Done
  // takes the end of what was.
  char* Room(std::size_t room) {
    if (room > static_cast<std::size_t>(buffer_ + kPieceBytes - at_)) Flush();
    return at_;
  }
  void Done(char* end) { at_ = end; }

  // Appends what the buffer holds.
  void Flush() {
    out_.append(buffer_, at_);
    at_ = buffer_;
  }

 private:
  std::string& out_;
  char buffer_[kPieceBytes];
  char* at_ = buffer_;
};

// One row per pair, tab-separated, lines ending with LF.
class TsvFormat : public PairFormat {
 public:
  TsvFormat(FormatContext context, std::optional<double> max_distance)
      : context_(std::move(context)), max_distance_(max_distance) {
    // A tab or a line end inside a name would split its column or row.
    for (std::string& name : context_.names) name = store::PrintableName(name);
  }

  FigureChoice Figures() const override {
    // The pairs --max-distance leaves out need no more than K.
    return {true, max_distance_};
  }

  bool WritesEveryPair() const override { return !max_distance_; }

  bool Begin(std::string& out, std::string&) override {
    out +=
        "i\tj\tname_i\tname_j\tsites\ttransitions\ttransversions\tgap_runs\t"
        "percent_difference\tA\tse_A\tB\tse_B\tK\tse_K\tstatus\n";
    return true;
  }

  void Format(const PairBatch& batch, std::string& out) override {
    // A line longer than the buffer holds is made in place at the end of
    // `out`.
    PieceBuffer lines(out);
    for (const PairResult& pair : batch.pairs) {
      const bool estimated = pair.status == PairStatus::kOk;
      if (max_distance_ && !(estimated && pair.estimate.K <= *max_distance_))
        continue;
      const std::size_t room = context_.names[pair.i].size() +
                               context_.names[pair.j].size() + kLineRoom;
      if (room > kPieceBytes) {
        lines.Flush();
        const std::size_t had = out.size();
        out.resize(had + room);
        char* const end = PutRow(out.data() + had, pair, estimated);
        out.resize(static_cast<std::size_t>(end - out.data()));
        continue;
      }
      lines.Done(PutRow(lines.Room(room), pair, estimated));
    }
    lines.Flush();
  }

  bool Finish(const WriteText&, std::string&) override { return true; }

 private:
  // Writes the line of `pair` at `at`, which has room for it; gives its end.
  char* PutRow(char* at, const PairResult& pair, bool estimated) const {
    const auto text = [&at](std::string_view piece) {
      std::memcpy(at, piece.data(), piece.size());
      at += piece.size();
    };
    const auto count = [&at](std::uint64_t value) {
      at = PutCount(at, value);
      *at++ = '\t';
    };
    const auto real = [&at](double value) {
      if (std::isnan(value)) {
        at[0] = 'N';
        at[1] = 'A';
        at += 2;
      } else {
        at = PutShortest(at, value);
      }
      *at++ = '\t';
    };
    count(pair.i + std::uint64_t{1});
    count(pair.j + std::uint64_t{1});
    text(context_.names[pair.i]);
    *at++ = '\t';
    text(context_.names[pair.j]);
    *at++ = '\t';
    count(pair.counts.sites);
    count(pair.counts.transitions);
    count(pair.counts.transversions);
    count(pair.counts.gap_runs);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    real(pair.status == PairStatus::kNoSites
             ? nan
             : static_cast<double>(pair.percent_difference));
    const analysis::DistanceEstimate& e = pair.estimate;
    if (estimated) {
      real(e.A);
      real(static_cast<double>(e.ErrorA));
      real(e.B);
      real(static_cast<double>(e.ErrorB));
      real(e.K);
      real(static_cast<double>(e.ErrorK));
    } else {
      constexpr std::string_view kUndefined = "NA\tNA\tNA\tNA\tNA\tNA\t";
      at = std::copy(kUndefined.begin(), kUndefined.end(), at);
    }
    text(StatusName(pair.status));
    *at++ = '\n';
    return at;
  }

  FormatContext context_;
  std::optional<double> max_distance_;
};

// The distances of one sequence s against every other, gathered for a
// row of a matrix: that of s and t (t != s) at [t].
struct MatrixRow {
  std::span<const double> distance;
};

// A pair without K: its index in pair order, and its status.
struct PairWithoutK {
  std::uint64_t index = std::numeric_limits<std::uint64_t>::max();
  PairStatus status = PairStatus::kOk;
};

// A format that writes the distances once every pair is known: it keeps
// K of each pair i < j, or `in_place_of_none` when given for a pair
// without K, and the first pair without K.
class TriangleFormat : public PairFormat {
 public:
  explicit TriangleFormat(FormatContext context,
                          std::optional<double> in_place_of_none = {})
      : context_(std::move(context)), in_place_of_none_(in_place_of_none) {
    const std::size_t n = context_.names.size();
    // Left unset, so that the pages are first touched by the counting
    // threads that store them rather than all zeroed here on one: every
    // pair is stored before a matrix is written.
    const std::size_t pairs = PairsBeforeRow(n, n > 0 ? n - 1 : 0);
    distances_.reset(new double[pairs]);
    const std::pair<const void*, const void*> all{distances_.get(),
                                                  distances_.get() + pairs};
    AskForLargePages(std::span(&all, 1));
  }

  void Format(const PairBatch& batch, std::string& out) override {
    const std::size_t n = context_.names.size();
    PairWithoutK first;  // of the batch
    for (const PairResult& pair : batch.pairs) {
      const std::size_t at = IndexOfPair(n, pair.i, pair.j);
      double distance = pair.estimate.K;
      if (pair.status != PairStatus::kOk) {
        if (in_place_of_none_) distance = *in_place_of_none_;
        if (at < first.index) first = PairWithoutK{at, pair.status};
      }
      distances_[at] = distance;
    }
    if (first.status != PairStatus::kOk) {
      std::lock_guard lock(first_without_k_mutex_);
      if (first.index < first_without_k_.index) first_without_k_ = first;
    }
    FormatPairs(batch, out);
  }

 protected:
  // The text a pair itself writes, in pair order (the report's blocks).
  virtual void FormatPairs(const PairBatch&, std::string&) {}

  // Writes the text of the rows of sequences [first, n) through `write` in
  // order, each made by `row` from the sequence's distances to every
  // sequence before it (and after it, with `both_sides`), blocks of rows
  // at a time on the context's threads. With `counted`, while the pairs
  // are counted: a block waits for the pairs it reads; false when the
  // counting stops short of them.
  bool WriteRows(std::size_t first, bool both_sides,
                 const std::function<void(std::size_t, const MatrixRow&,
                                          std::string&)>& row,
                 const WriteText& write,
                 const CountedPairs* counted = nullptr) const {
    const std::size_t n = context_.names.size();
    if (first >= n) return true;
    // Blocks of about kBlockCells distances. Beside the counting, which
    // keeps every core busy, half the threads make rows, in half blocks
    // and with a small budget for those waiting to be written, so that the
    // rows take little room beside the counting's (5,000 sequences on 15
    // threads: 225 MiB at the peak, against 219 MiB for rows made after the
    // counting and 240-253 MiB for whole blocks with the usual budget).
    constexpr std::size_t kBlockCells = std::size_t{1} << 16;
    constexpr std::size_t kBesideWaitingBytes = std::size_t{4} << 20;
    const std::size_t cells =
        counted != nullptr ? kBlockCells / 2 : kBlockCells;
    const std::size_t per_block = std::max<std::size_t>(1, cells / n);
    const std::size_t blocks = (n - first + per_block - 1) / per_block;
    const unsigned threads = counted != nullptr
                                 ? (context_.threads + 1) / 2
                                 : std::max(1u, context_.threads);
    // Each thread's rows of a block, one after another, n cells a row.
    std::vector<std::vector<double>> distances(threads);
    std::atomic<bool> stopped_short{false};
    return RunOrderedBlocks(
        blocks, threads,
        [&](unsigned worker, std::size_t b, std::string& text) {
          const std::size_t begin = first + b * per_block;
          const std::size_t end = std::min(n, begin + per_block);
          // The rows of the triangle up to the block's last (the lower
          // half: up to the one before it) hold every pair it reads.
          if (counted != nullptr && !counted->WaitFor(PairsBeforeRow(
                                        n, both_sides ? end : end - 1))) {
            stopped_short.store(true, std::memory_order_relaxed);
            return;
          }
          std::vector<double>& block_distances = distances[worker];
          block_distances.resize((end - begin) * n);
          GatherRows(begin, end, both_sides, block_distances.data());
          for (std::size_t s = begin; s < end; ++s) {
            row(s,
                MatrixRow{
                    std::span(block_distances).subspan((s - begin) * n, n)},
                text);
          }
        },
        [&](std::size_t, const std::string& text) {
          // A block is emitted once its work is done, so its mark is seen.
          return !stopped_short.load(std::memory_order_relaxed) && write(text);
        },
        counted != nullptr ? kBesideWaitingBytes : kWaitingTextBytes);
  }

  // The first pair without K in pair order, once every pair is known.
  const PairWithoutK& FirstWithoutK() const { return first_without_k_; }

  FormatContext context_;

 private:
  // Copies the distances of sequences [begin, end) to the ones before them
  // (and after them, with `both_sides`) into rows of n cells. The pairs
  // (t, s) of the sequences t before s lie in row t of the triangle, one
  // for each s of the block side by side; they are read a row t at a time,
  // so that each cache line of the triangle is fetched once.
  void GatherRows(std::size_t begin, std::size_t end, bool both_sides,
                  double* distance) const {
    const std::size_t n = context_.names.size();
    for (std::size_t t = 0; t + 1 < end; ++t) {
      const std::size_t s_begin = std::max(begin, t + 1);
      const std::size_t from = IndexOfPair(n, t, s_begin);
      for (std::size_t s = s_begin; s < end; ++s)
        distance[(s - begin) * n + t] = distances_[from + (s - s_begin)];
    }
    if (!both_sides) return;
    for (std::size_t s = begin; s < end; ++s) {
      std::copy_n(distances_.get() + IndexOfPair(n, s, s + 1), n - s - 1,
                  distance + (s - begin) * n + s + 1);
    }
  }

  std::optional<double> in_place_of_none_;
  std::unique_ptr<double[]> distances_;
  std::mutex first_without_k_mutex_;
  PairWithoutK first_without_k_;
};

// A PHYLIP distance matrix, lines ending with LF: the number of sequences,
// then a row per sequence, its name and its distances, each in fixed point
// with the exact digits of its value (tree programs read no exponent).
static_assert(kMaxDigits <= kMaxExactDecimals);
class PhylipFormat : public TriangleFormat {
 public:
  PhylipFormat(FormatContext context, const FormatChoice& options)
      : TriangleFormat(std::move(context), options.undefined),
        lower_(options.format == OutputFormat::kPhylipLower),
        relaxed_(options.relaxed_names),
        number_names_(options.number_names),
        digits_(options.digits),
        undefined_(options.undefined) {}

  FigureChoice Figures() const override { return {false, std::nullopt}; }

  bool Begin(std::string&, std::string& problem) override {
    phylip::NameProblem name_problem;
    if (phylip::MakeNameFields(
            context_.names,
            {.relaxed_names = relaxed_, .number_names = number_names_}, fields_,
            name_problem)) {
      return true;
    }
    problem = name_problem.reason;
    return false;
  }

  bool Finish(const WriteText& write, std::string& problem) override {
    const std::size_t n = context_.names.size();
    if (const PairWithoutK& none = FirstWithoutK();
        !undefined_ && none.status != PairStatus::kOk) {
      const PairIndex pair = PairAt(n, none.index);
      problem = "the pair of " + Describe(context_, pair.i) + " and " +
                Describe(context_, pair.j) + " has no distance K (" +
                std::string(StatusName(none.status)) +
                "); --undefined VALUE writes VALUE for such pairs";
      return false;
    }
    return WriteMatrix(write, nullptr);
  }

  // With --undefined no pair refuses the matrix, so its rows may go out
  // before the last pair is counted.
  bool WritesAsCounted() const override { return undefined_.has_value(); }

  bool FinishAsCounted(const WriteText& write, const CountedPairs& counted,
                       std::string& problem) override {
    if (!undefined_)
      return PairFormat::FinishAsCounted(write, counted, problem);
    return WriteMatrix(write, &counted);
  }

 private:
  bool WriteMatrix(const WriteText& write, const CountedPairs* counted) {
    const std::size_t n = context_.names.size();
    const int width = digits_ + 4;
    std::string out;
    StringFieldSink(out).Integer(n, 5);
    out += '\n';
    if (!write(out)) return false;
    return WriteRows(
        0, !lower_,
        [&](std::size_t i, const MatrixRow& row, std::string& text) {
          text += fields_[i];
          PieceBuffer cells(text);
          const std::size_t room =
              1 + static_cast<std::size_t>(width) + kExactFieldText;
          const std::size_t last = lower_ ? i : n;
          for (std::size_t j = 0; j < last; ++j) {
            // A pair without K holds the --undefined value.
            const double value = j != i ? row.distance[j] : 0.0;
            char* const at = cells.Room(room);
            *at = ' ';
            cells.Done(PutExactField(at + 1, value, width, digits_));
          }
          cells.Flush();
          text += '\n';
        },
        write, counted);
  }

  bool lower_;
  bool relaxed_;
  bool number_names_;
  int digits_;
  std::optional<double> undefined_;
  std::vector<std::string> fields_;
};

// The lower-triangle matrix file peltrix writes beside its report.
class MatFormat : public TriangleFormat {
 public:
  using TriangleFormat::TriangleFormat;

  FigureChoice Figures() const override { return {false, std::nullopt}; }

  bool Begin(std::string& out, std::string&) override {
    StringFieldSink sink(out);
    output::WriteMatCountLine(sink, context_.names.size());
    for (const std::string& name : context_.names)
      output::WriteMatrixNameLine(sink, name);
    return true;
  }

  bool Finish(const WriteText& write, std::string&) override {
    return WriteMatrix(write, nullptr);
  }

  // It refuses no pair.
  bool WritesAsCounted() const override { return true; }

  bool FinishAsCounted(const WriteText& write, const CountedPairs& counted,
                       std::string&) override {
    return WriteMatrix(write, &counted);
  }

 private:
  bool WriteMatrix(const WriteText& write, const CountedPairs* counted) const {
    return WriteRows(
        1, false,
        [&](std::size_t s, const MatrixRow& row, std::string& text) {
          StringFieldSink sink(text);
          output::WriteMatRow(
              sink, s + 1, [&](std::size_t j) { return row.distance[j - 1]; });
        },
        write, counted);
  }
};

// The report of a whole-length pass of peltrix: the sequence listing, a
// block per pair, and the block of distances.
class ReportFormat : public TriangleFormat {
 public:
  using TriangleFormat::TriangleFormat;

  bool NeedsGapRuns() const override { return true; }
  bool WritesEveryPair() const override { return true; }

  bool Begin(std::string& out, std::string&) override {
    StringFieldSink sink(out);
    for (std::size_t s = 0; s < context_.names.size(); ++s) {
      output::WriteListingLine(sink, s + 1, context_.names[s], context_.length);
    }
    if (context_.whole_length) {
      sink.Text(output::kWholeLengthLine, 0);
      sink.LineEnd();
    }
    return true;
  }

  bool Finish(const WriteText& write, std::string&) override {
    const std::size_t n = context_.names.size();
    std::string out;
    StringFieldSink sink(out);
    output::WriteMatrixBlockHeader(sink, n);
    if (!write(out)) return false;
    return WriteRows(
        1, false,
        [&](std::size_t s, const MatrixRow& row, std::string& text) {
          StringFieldSink row_sink(text);
          output::WriteMatrixBlockRow(row_sink, s + 1, [&](std::size_t j) {
            return row.distance[j - 1];
          });
        },
        write);
  }

 protected:
  void FormatPairs(const PairBatch& batch, std::string& out) override {
    StringFieldSink sink(out);
    for (const PairResult& pair : batch.pairs) {
      analysis::WritePairLines(
          sink, pair.i + std::uint64_t{1}, context_.names[pair.i],
          pair.j + std::uint64_t{1}, context_.names[pair.j], pair.counts.sites,
          pair.counts.transitions, pair.counts.transversions,
          pair.counts.gap_runs,
          batch.gap_runs.subspan(pair.runs_begin, pair.counts.gap_runs),
          pair.percent_difference);
      analysis::WriteEstimateLines(sink, pair.estimate);
    }
  }
};

}  // namespace

std::uint64_t HeldBytes(OutputFormat format, std::uint64_t n) {
  if (format == OutputFormat::kTsv || n < 2) return 0;
  constexpr std::uint64_t kPerPair = sizeof(double);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // n(n-1)/2 with the even factor halved first.
  const std::uint64_t a = n % 2 == 0 ? n / 2 : n;
  const std::uint64_t b = n % 2 == 0 ? n - 1 : (n - 1) / 2;
  if (a > kMax / b || a * b > kMax / kPerPair) return kMax;
  return a * b * kPerPair;
}

tools::Failure HeldBytesProblem(OutputFormat format, std::uint64_t n,
                                savefile::MemoryProbe& memory) {
  const std::uint64_t needed = HeldBytes(format, n);
  if (needed == 0) return std::nullopt;
  const std::uint64_t room = memory.LargestFreeBlock();
  if (needed <= room) return std::nullopt;
  return "the matrix of " + std::to_string(n) + " sequences needs " +
         std::to_string(needed) + " bytes of memory, more than the " +
         std::to_string(room) +
         " this process can still get; --format tsv writes each pair as it "
         "comes and keeps none";
}

std::unique_ptr<PairFormat> MakePairFormat(const FormatChoice& options,
                                           FormatContext context) {
  switch (options.format) {
    case OutputFormat::kTsv:
      return std::make_unique<TsvFormat>(std::move(context),
                                         options.max_distance);
    case OutputFormat::kPhylip:
    case OutputFormat::kPhylipLower:
      return std::make_unique<PhylipFormat>(std::move(context), options);
    case OutputFormat::kMat:
      return std::make_unique<MatFormat>(std::move(context));
    case OutputFormat::kReport:
      return std::make_unique<ReportFormat>(std::move(context));
  }
  return nullptr;
}

}  // namespace peltrix::dist
