#include "distances/formats/dist_formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>

#include "distances/formats/number_text.h"
#include "distances/pairs/ordered_blocks.h"
#include "output/matrix_file_layout.h"
#include "text/fields.h"

namespace peltrix::dist {
namespace {

// The write steps of the program's text fields, into a string: the text
// right-aligned in `width`, never cut; lines end with CR LF.
void PutText(std::string& out, std::string_view text, int width) {
  if (width > 0 && text.size() < static_cast<std::size_t>(width))
    out.append(static_cast<std::size_t>(width) - text.size(), ' ');
  out += text;
}

void PutInteger(std::string& out, std::uint64_t value, int width) {
  if (value <=
      static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    PutText(out, text::IntegerText(static_cast<std::int32_t>(value)).view(),
            width);
    return;
  }
  // The same digits as the integer field, past its 32 bits.
  char digits[24];
  const auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  PutText(out, std::string_view(digits, end - digits), width);
}

void PutReal(std::string& out, long double value, int width, int decimals) {
  const auto narrow = static_cast<double>(value);
  if (static_cast<long double>(narrow) == value) {
    // A double (the distances are): the same text, made faster.
    AppendRealField(out, narrow, width, decimals);
    return;
  }
  PutText(out, text::RealText(value, decimals).view(), width);
}

void PutLineEnd(std::string& out) { out += "\r\n"; }

std::string Describe(const FormatContext& context, std::size_t s) {
  return "sequence " + std::to_string(s + 1) + " (\"" + context.names[s] +
         "\")";
}

// Room for a whole line of the table but its two names: 6 counts, 7
// doubles, the status and 16 separators.
constexpr std::size_t kLineRoom = 6 * kCountRoom + 7 * kShortestRoom + 16 + 16;
// The lines of the table are gathered in pieces of this size.
constexpr std::size_t kPieceBytes = 16 << 10;

// One row per pair, tab-separated, lines ending with LF.
class TsvFormat : public PairFormat {
 public:
  TsvFormat(FormatContext context, std::optional<double> max_distance)
      : context_(std::move(context)), max_distance_(max_distance) {
    // A tab inside a name would split its column.
    for (std::string& name : context_.names) {
      for (char& c : name) {
        if (c == '\t') c = ' ';
      }
    }
  }

  FigureChoice Figures() const override {
    // The pairs --max-distance leaves out need no more than K.
    return {true, max_distance_};
  }

  bool Begin(std::string& out, std::string&) override {
    out +=
        "i\tj\tname_i\tname_j\tsites\ttransitions\ttransversions\tgap_runs\t"
        "percent_difference\tA\tse_A\tB\tse_B\tK\tse_K\tstatus\n";
    return true;
  }

  void Format(const PairBatch& batch, std::string& out) override {
    // The lines are made in a small buffer that stays in the cache, and
    // appended a piece at a time; a line longer than the buffer holds is
    // made in place at the end of `out`.
    char buffer[kPieceBytes];
    char* at = buffer;
    for (const PairResult& pair : batch.pairs) {
      const bool estimated = pair.status == PairStatus::kOk;
      if (max_distance_ && !(estimated && pair.estimate.K <= *max_distance_))
        continue;
      const std::size_t room = context_.names[pair.i].size() +
                               context_.names[pair.j].size() + kLineRoom;
      if (room > static_cast<std::size_t>(buffer + kPieceBytes - at)) {
        out.append(buffer, at);
        at = buffer;
        if (room > kPieceBytes) {
          const std::size_t had = out.size();
          out.resize(had + room);
          char* const end = PutRow(out.data() + had, pair, estimated);
          out.resize(static_cast<std::size_t>(end - out.data()));
          continue;
        }
      }
      at = PutRow(at, pair, estimated);
    }
    out.append(buffer, at);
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

// A format that writes the distances K once every pair is known: it keeps
// K and the status of each pair i < j.
class TriangleFormat : public PairFormat {
 public:
  explicit TriangleFormat(FormatContext context)
      : context_(std::move(context)) {
    const std::size_t n = context_.names.size();
    const std::size_t pairs = PairsBeforeRow(n, n > 0 ? n - 1 : 0);
    distances_.resize(pairs);
    statuses_.resize(pairs);
  }

  void Format(const PairBatch& batch, std::string& out) override {
    const std::size_t n = context_.names.size();
    for (const PairResult& pair : batch.pairs) {
      const std::size_t at = IndexOfPair(n, pair.i, pair.j);
      distances_[at] = pair.estimate.K;
      statuses_[at] = pair.status;
    }
    FormatPairs(batch, out);
  }

 protected:
  // The text a pair itself writes, in pair order (the report's blocks).
  virtual void FormatPairs(const PairBatch&, std::string&) {}

  // Writes the text of rows [0, rows) through `write` in order, each made
  // by `row`, blocks of rows at a time on the context's threads.
  bool WriteRows(std::size_t rows,
                 const std::function<void(std::size_t, std::string&)>& row,
                 const WriteText& write) const {
    // Blocks of about kBlockCells distances.
    constexpr std::size_t kBlockCells = std::size_t{1} << 16;
    const std::size_t per_block = std::max<std::size_t>(
        1, kBlockCells / std::max<std::size_t>(1, context_.names.size()));
    const std::size_t blocks = (rows + per_block - 1) / per_block;
    return RunOrderedBlocks(
        blocks, context_.threads,
        [&](unsigned, std::size_t b, std::string& text) {
          const std::size_t end = std::min(rows, (b + 1) * per_block);
          for (std::size_t r = b * per_block; r < end; ++r) row(r, text);
        },
        [&](std::size_t, const std::string& text) { return write(text); });
  }

  // K of sequences a and b (a != b, from 0).
  double Distance(std::size_t a, std::size_t b) const {
    if (a > b) std::swap(a, b);
    return distances_[IndexOfPair(context_.names.size(), a, b)];
  }
  PairStatus Status(std::size_t a, std::size_t b) const {
    if (a > b) std::swap(a, b);
    return statuses_[IndexOfPair(context_.names.size(), a, b)];
  }

  FormatContext context_;

 private:
  std::vector<double> distances_;
  std::vector<PairStatus> statuses_;
};

// A PHYLIP distance matrix, lines ending with LF: the number of sequences,
// then a row per sequence, its name and its distances.
class PhylipFormat : public TriangleFormat {
 public:
  PhylipFormat(FormatContext context, const DistOptions& options)
      : TriangleFormat(std::move(context)),
        lower_(options.format == OutputFormat::kPhylipLower),
        relaxed_(options.relaxed_names),
        digits_(options.digits),
        undefined_(options.undefined) {}

  FigureChoice Figures() const override { return {false, std::nullopt}; }

  bool Begin(std::string&, std::string& problem) override {
    constexpr std::size_t kStrictWidth = 10;
    std::size_t width = kStrictWidth;
    if (relaxed_) {
      width = 0;
      for (const std::string& name : context_.names)
        width = std::max(width, name.size());
    }
    std::map<std::string, std::size_t> first_with;
    for (std::size_t s = 0; s < context_.names.size(); ++s) {
      const std::string& name = context_.names[s];
      if (relaxed_ && name.empty()) {
        problem = Describe(context_, s) +
                  " has an empty name, which relaxed names cannot write";
        return false;
      }
      if (relaxed_ && name.find_first_of(" \t") != std::string::npos) {
        problem = "the name of " + Describe(context_, s) +
                  " holds a blank, which relaxed names cannot write; leave "
                  "out --relaxed-names";
        return false;
      }
      std::string field = name;
      if (field.size() > width) field.resize(width);
      field.append(width - field.size(), ' ');
      const auto [at, inserted] = first_with.emplace(field, s);
      if (!inserted) {
        problem = Describe(context_, at->second) + " and " +
                  Describe(context_, s) +
                  (context_.names[at->second] == name
                       ? " have the same name; tree programs need distinct "
                         "names"
                       : " both become \"" + field + "\" when cut to 10 " +
                             "characters; rename them or use "
                             "--relaxed-names");
        return false;
      }
      fields_.push_back(std::move(field));
    }
    return true;
  }

  bool Finish(const WriteText& write, std::string& problem) override {
    const std::size_t n = context_.names.size();
    if (!undefined_) {
      for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
          const PairStatus status = Status(i, j);
          if (status == PairStatus::kOk) continue;
          problem = "the pair of " + Describe(context_, i) + " and " +
                    Describe(context_, j) + " has no distance K (" +
                    std::string(StatusName(status)) +
                    "); --undefined VALUE writes VALUE for such pairs";
          return false;
        }
      }
    }
    const int width = digits_ + 4;
    std::string out;
    PutText(out, std::to_string(n), 5);
    out += '\n';
    if (!write(out)) return false;
    return WriteRows(
        n,
        [&](std::size_t i, std::string& text) {
          text += fields_[i];
          const std::size_t last = lower_ ? i : n;
          for (std::size_t j = 0; j < last; ++j) {
            double value = 0;
            if (j != i) {
              value = Status(i, j) == PairStatus::kOk ? Distance(i, j)
                                                      : *undefined_;
            }
            text += ' ';
            PutReal(text, value, width, digits_);
          }
          text += '\n';
        },
        write);
  }

 private:
  bool lower_;
  bool relaxed_;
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
    PutInteger(out, context_.names.size(), 0);
    PutLineEnd(out);
    for (const std::string& name : context_.names) {
      PutText(out, name, 0);
      PutLineEnd(out);
    }
    return true;
  }

  bool Finish(const WriteText& write, std::string&) override {
    const std::size_t n = context_.names.size();
    return WriteRows(
        n > 0 ? n - 1 : 0,
        [&](std::size_t row, std::string& text) {
          const std::size_t i = row + 1;
          for (std::size_t j = 0; j < i; ++j) {
            PutReal(text, Distance(j, i), output::kMatrixFieldWidth,
                    output::kMatrixDecimals);
          }
          PutLineEnd(text);
        },
        write);
  }
};

// The report of a whole-length pass of peltrix: the sequence listing, a
// block per pair, and the block of distances.
class ReportFormat : public TriangleFormat {
 public:
  using TriangleFormat::TriangleFormat;

  bool NeedsGapRuns() const override { return true; }

  bool Begin(std::string& out, std::string&) override {
    for (std::size_t s = 0; s < context_.names.size(); ++s) {
      PutText(out, "Seq #", 0);
      PutInteger(out, s + 1, 0);
      PutText(out, "  ", 0);
      PutText(out, context_.names[s], 0);
      PutText(out, " = ", 0);
      PutInteger(out, context_.length, 0);
      PutText(out, " bases", 0);
      PutLineEnd(out);
    }
    if (context_.whole_length) {
      PutText(out, "Whole sequence analyzed", 0);
      PutLineEnd(out);
    }
    return true;
  }

  bool Finish(const WriteText& write, std::string&) override {
    const std::size_t n = context_.names.size();
    std::string out;
    PutText(out, "   ", 0);
    for (std::size_t k = 1; k + 1 <= n; ++k) {
      PutInteger(out, k, 7);
      PutText(out, " ", 0);
    }
    PutLineEnd(out);
    if (!write(out)) return false;
    return WriteRows(
        n > 0 ? n - 1 : 0,
        [&](std::size_t row, std::string& text) {
          const std::size_t i = row + 1;
          PutInteger(text, i + 1, 3);
          PutText(text, "  ", 0);
          for (std::size_t j = 0; j < i; ++j)
            PutReal(text, Distance(j, i), 8, 3);
          PutLineEnd(text);
        },
        write);
  }

 protected:
  void FormatPairs(const PairBatch& batch, std::string& out) override {
    for (const PairResult& pair : batch.pairs) {
      PutInteger(out, pair.i + std::uint64_t{1}, 3);
      PutText(out, " ", 0);
      PutText(out, context_.names[pair.i], 17);
      PutText(out, "  vs  ", 0);
      PutInteger(out, pair.j + std::uint64_t{1}, 3);
      PutText(out, " ", 0);
      PutText(out, context_.names[pair.j], 17);
      PutLineEnd(out);

      PutText(out, "  # of gaps ", 0);
      PutInteger(out, pair.counts.gap_runs, 0);
      PutText(out, "  their sizes:", 0);
      for (std::uint64_t r = 0; r < pair.counts.gap_runs; ++r) {
        PutInteger(
            out,
            static_cast<std::uint64_t>(batch.gap_runs[pair.runs_begin + r]), 0);
        PutText(out, " ", 0);
      }
      PutLineEnd(out);

      PutText(out, "Total = ", 0);
      PutInteger(out, pair.counts.sites, 0);
      PutText(out, " Transi = ", 0);
      PutInteger(out, pair.counts.transitions, 0);
      PutText(out, "  Transv = ", 0);
      PutInteger(out, pair.counts.transversions, 0);
      PutText(out, "   % diff = ", 0);
      PutReal(out, pair.percent_difference, 6, 2);
      PutLineEnd(out);

      const analysis::DistanceEstimate& e = pair.estimate;
      PutText(out, "     A            B           K", 0);
      PutLineEnd(out);
      PutReal(out, e.A, 11, 4);
      PutText(out, "  ", 0);
      PutReal(out, e.B, 11, 4);
      PutText(out, "  ", 0);
      PutReal(out, e.K, 11, 4);
      PutLineEnd(out);
      PutText(out, "   SE.-A         SE-B         SE-k", 0);
      PutLineEnd(out);
      PutReal(out, e.ErrorA, 10, 5);
      PutText(out, " ", 0);
      PutReal(out, e.ErrorB, 10, 5);
      PutText(out, " ", 0);
      PutReal(out, e.ErrorK, 10, 5);
      PutLineEnd(out);
      PutText(
          out,
          "-----------------------------------------------------------------",
          0);
      PutLineEnd(out);
    }
  }
};

}  // namespace

void AppendShortest(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NA";
    return;
  }
  char text[kShortestRoom];
  out.append(text, PutShortest(text, value));
}

std::unique_ptr<PairFormat> MakePairFormat(const DistOptions& options,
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
