#include "distances/input/phylip_input.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>
#include <vector>

#include "common/fasta_rules.h"
#include "distances/input/fasta_record.h"
#include "distances/input/sequence_collector.h"
#include "store/base_codes.h"

namespace peltrix::dist {
namespace {

// A text whose start shows nothing within this many bytes is no PHYLIP one.
constexpr std::size_t kMostStartBytes = std::size_t{64} << 10;
constexpr std::size_t kStartReadBytes = 4096;
constexpr std::size_t kReadBytes = std::size_t{1} << 20;
constexpr std::size_t kStrictNameBytes = 10;
// The column of a fault at the end of the text: past every other one.
constexpr std::size_t kAtEnd = std::numeric_limits<std::size_t>::max();

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A blank or a line end: what may come before the first line that is not
// blank.
bool IsSpace(unsigned char c) {
  return tools::IsBlank(c) || c == '\r' || c == '\n';
}

std::string_view WithoutReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool IsBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) {
    return tools::IsBlank(static_cast<unsigned char>(c));
  });
}

// Where the bytes that are no blank begin and end in `line`, from `from`.
std::size_t SkipBlanks(std::string_view line, std::size_t from) {
  while (from < line.size() &&
         tools::IsBlank(static_cast<unsigned char>(line[from])))
    ++from;
  return from;
}

std::size_t SkipDigits(std::string_view line, std::size_t from) {
  while (from < line.size() && IsDigit(static_cast<unsigned char>(line[from])))
    ++from;
  return from;
}

// The two numbers of a counts line (without its line end), as their text;
// false when the line holds anything else.
bool SplitCounts(std::string_view line, std::string_view& sequences,
                 std::string_view& positions) {
  const std::size_t first = SkipBlanks(line, 0);
  const std::size_t first_end = SkipDigits(line, first);
  const std::size_t second = SkipBlanks(line, first_end);
  const std::size_t second_end = SkipDigits(line, second);
  if (first_end == first || second == first_end || second_end == second ||
      SkipBlanks(line, second_end) != line.size())
    return false;
  sequences = line.substr(first, first_end - first);
  positions = line.substr(second, second_end - second);
  return true;
}

// True once `bytes` show whether the text is PHYLIP: its first byte that
// is no blank or line end is there, and when it is a digit, its line end.
bool Decided(std::string_view bytes) {
  const auto* const first = std::find_if(
      bytes.begin(), bytes.end(),
      [](char c) { return !IsSpace(static_cast<unsigned char>(c)); });
  if (first == bytes.end()) return false;
  if (!IsDigit(static_cast<unsigned char>(*first))) return true;
  return std::find(first, bytes.end(), '\n') != bytes.end();
}

std::string ControlReason(std::size_t column, unsigned char c) {
  return "column " + std::to_string(column) + " holds the byte " +
         tools::ByteText(c) + ": this is not a PHYLIP text file";
}

struct Layout {
  bool interleaved;
  bool relaxed;
  const char* text;
};

// In the order they are tried.
constexpr Layout kLayouts[] = {
    {false, false, "sequential PHYLIP with names of 10 characters"},
    {false, true, "sequential PHYLIP with names ended by a blank"},
    {true, false, "interleaved PHYLIP with names of 10 characters"},
    {true, true, "interleaved PHYLIP with names ended by a blank"},
};

struct Fault {
  std::size_t line = 0;
  std::size_t column = 0;  // from 0; kAtEnd at the end of the text
  std::string reason;
};

// The lines of a text, a line that is not blank at a time.
class Lines {
 public:
  // The text from `from` on, where line `number` + 1 begins.
  Lines(std::string_view text, std::size_t from, std::size_t number)
      : text_(text), next_(from), number_(number) {}

  // To the next line that is not blank, without its line end; false at
  // the end of the text.
  bool Next() {
    while (next_ < text_.size()) {
      const std::size_t end = std::min(text_.find('\n', next_), text_.size());
      line_ = WithoutReturn(text_.substr(next_, end - next_));
      next_ = end + 1;
      ++number_;
      if (!IsBlankLine(line_)) return true;
    }
    return false;
  }

  std::string_view line() const { return line_; }
  std::size_t number() const { return number_; }
  // The number of the last line of the text.
  std::size_t Last() const {
    std::size_t last = number_;
    for (std::size_t at = next_; at < text_.size(); ++last)
      at = std::min(text_.find('\n', at), text_.size()) + 1;
    return last;
  }

 private:
  std::string_view text_;
  std::size_t next_;
  std::size_t number_;
  std::string_view line_;
};

// Reads the sequences of a PHYLIP text, behind its counts line, as one
// layout has them.
class LayoutReader {
 public:
  LayoutReader(const ByteRules& rules, Layout layout, std::size_t sequences,
               std::size_t positions, const Lines& lines)
      : rules_(rules),
        layout_(layout),
        sequences_(sequences),
        positions_(positions),
        lines_(lines) {}

  std::optional<Fault> Read() {
    return layout_.interleaved ? ReadInterleaved() : ReadSequential();
  }

  std::vector<std::string>& names() { return names_; }
  std::vector<std::vector<unsigned char>>& codes() { return codes_; }
  const ByteCounts& gaps() const { return gaps_; }

 private:
  std::optional<Fault> ReadSequential() {
    for (std::size_t s = 0; s < sequences_; ++s) {
      if (auto fault = NameLine(s)) return fault;
      while (codes_[s].size() < positions_) {
        if (!lines_.Next()) return EndsInside(s);
        if (auto fault = SequenceBytes(s, 0)) return fault;
      }
    }
    return Rest();
  }

  std::optional<Fault> ReadInterleaved() {
    for (std::size_t s = 0; s < sequences_; ++s) {
      if (auto fault = NameLine(s)) return fault;
    }
    // Every sequence has a line in each block, as long as one is short.
    while (FirstShort() < sequences_) {
      for (std::size_t s = 0; s < sequences_; ++s) {
        if (!lines_.Next()) return EndsInside(FirstShort());
        if (auto fault = SequenceBytes(s, 0)) return fault;
      }
    }
    return Rest();
  }

  // The first sequence with fewer positions than the first line gives;
  // the number of sequences when there is none.
  std::size_t FirstShort() const {
    std::size_t s = 0;
    while (s < codes_.size() && codes_[s].size() == positions_) ++s;
    return s;
  }

  // The next line that is not blank, as the first of sequence `s`: its
  // name, then its first positions.
  std::optional<Fault> NameLine(std::size_t s) {
    if (!lines_.Next()) {
      return Fault{lines_.Last(), kAtEnd,
                   "the file ends before sequence " + std::to_string(s + 1) +
                       " of the " + std::to_string(sequences_) +
                       " the first line gives"};
    }
    const std::string_view line = lines_.line();
    std::size_t from = 0;
    std::size_t end = std::min(line.size(), kStrictNameBytes);
    if (layout_.relaxed) {
      from = SkipBlanks(line, 0);
      end = from;
      while (end < line.size() &&
             !tools::IsBlank(static_cast<unsigned char>(line[end])))
        ++end;
    }
    for (std::size_t i = 0; i < end; ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (tools::IsControl(c)) return At(i, ControlReason(i + 1, c));
    }
    names_.emplace_back(tools::TrimBlanks(line.substr(from, end - from)));
    codes_.emplace_back();
    return SequenceBytes(s, end);
  }

  // The bytes of the line from `from` on, as positions of sequence `s`.
  std::optional<Fault> SequenceBytes(std::size_t s, std::size_t from) {
    const std::string_view line = lines_.line();
    std::vector<unsigned char>& codes = codes_[s];
    for (std::size_t i = from; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (const unsigned char code = rules_.codes[c]; code != 0) {
        if (codes.size() == positions_) {
          return At(i, tools::DescribeSequence(s + 1, names_[s]) +
                           " goes on past the " + std::to_string(positions_) +
                           " positions the first line gives");
        }
        if (code == store::Gap) ++gaps_[c];
        codes.push_back(code);
        continue;
      }
      switch (tools::kFastaBytes[c]) {
        case tools::FastaByte::kBlank:
          continue;
        case tools::FastaByte::kProtein:
          return At(i, tools::ProteinLetterReason(s + 1, names_[s], i + 1, c));
        case tools::FastaByte::kControl:
        case tools::FastaByte::kReturn:
        case tools::FastaByte::kLineFeed:
          return At(i, ControlReason(i + 1, c));
        default:
          return At(i, tools::SequenceByteReason(i + 1, c));
      }
    }
    return std::nullopt;
  }

  Fault EndsInside(std::size_t s) const {
    return Fault{
        lines_.Last(), kAtEnd,
        "the file ends inside " + tools::DescribeSequence(s + 1, names_[s]) +
            ": it has " + std::to_string(codes_[s].size()) + " of the " +
            std::to_string(positions_) + " positions the first line gives"};
  }

  // Only blank lines may follow the last sequence.
  std::optional<Fault> Rest() {
    if (!lines_.Next()) return std::nullopt;
    return At(0, "this line follows the last sequence: the first line gives " +
                     std::to_string(sequences_) +
                     (sequences_ == 1 ? " sequence" : " sequences") + " of " +
                     std::to_string(positions_) +
                     (positions_ == 1 ? " position" : " positions"));
  }

  Fault At(std::size_t column, std::string reason) const {
    return Fault{lines_.number(), column, std::move(reason)};
  }

  const ByteRules& rules_;
  Layout layout_;
  std::size_t sequences_;
  std::size_t positions_;
  Lines lines_;
  std::vector<std::string> names_;
  std::vector<std::vector<unsigned char>> codes_;
  ByteCounts gaps_{};
};

// The counts of the first line that is not blank, and where the lines
// behind it begin; the message for counts it cannot take otherwise.
tools::Failure ReadCounts(std::string_view text, const std::string& shown,
                          std::size_t& sequences, std::size_t& positions,
                          std::size_t& behind, std::size_t& number) {
  Lines lines(text, 0, 0);
  std::string_view first;
  std::string_view second;
  if (!lines.Next() || !SplitCounts(lines.line(), first, second))
    return AtLine(shown, lines.number(),
                  "this first line must hold the number of sequences and "
                  "the number of positions of a PHYLIP file alone");
  const auto read = [](std::string_view digits, std::size_t& value) {
    return std::from_chars(digits.data(), digits.data() + digits.size(), value)
               .ec == std::errc{};
  };
  number = lines.number();
  if (!read(first, sequences) || !read(second, positions))
    return AtLine(shown, number,
                  "the number of sequences or of positions is too large");
  if (sequences == 0)
    return AtLine(shown, number,
                  "the first line gives no sequence: there is nothing to "
                  "compare");
  if (positions == 0)
    return AtLine(shown, number,
                  "the first line gives no position: every sequence would be "
                  "empty");
  // The lines behind the counts line begin after its line end.
  std::size_t at = 0;
  for (std::size_t k = 0; k < number; ++k)
    at = std::min(text.find('\n', at), text.size()) + 1;
  behind = std::min(at, text.size());
  return std::nullopt;
}

}  // namespace

TextStart ReadTextStart(TextSource& source) {
  TextStart start;
  while (start.bytes.size() < kMostStartBytes && !Decided(start.bytes)) {
    const std::size_t at = start.bytes.size();
    start.bytes.resize(at + kStartReadBytes);
    Piece piece;
    source.Read(start.bytes.data() + at, kStartReadBytes, at, piece);
    start.bytes.resize(at + piece.got);
    if (piece.got < kStartReadBytes) {
      start.piece = piece;
      start.ended = true;
      break;
    }
  }
  start.phylip = !start.piece.failed && IsPhylipStart(start.bytes, start.ended);
  return start;
}

bool IsPhylipStart(std::string_view bytes, bool whole) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos && !whole) return false;
    const std::string_view line =
        WithoutReturn(bytes.substr(at, std::min(end, bytes.size()) - at));
    if (!IsBlankLine(line)) {
      std::string_view sequences;
      std::string_view positions;
      return SplitCounts(line, sequences, positions);
    }
    if (end == std::string_view::npos) return false;
    at = end + 1;
  }
  return false;
}

void ReplaySource::Read(char* into, std::size_t size, std::uint64_t offset,
                        Piece& piece) {
  const std::string& bytes = start_.bytes;
  if (replayed_ < bytes.size()) {
    const std::size_t count =
        std::min(size - piece.got, bytes.size() - replayed_);
    std::copy_n(bytes.data() + replayed_, count, into + piece.got);
    replayed_ += count;
    piece.got += count;
  }
  if (piece.got == size) return;
  if (start_.piece.failed) {
    piece.failed = true;
    piece.error = start_.piece.error;
    return;
  }
  if (!start_.ended) rest_.Read(into, size, offset, piece);
}

std::string ReplaySource::Failure(const Piece& piece) {
  return rest_.Failure(start_.piece.failed ? start_.piece : piece);
}

tools::Failure ReadPhylip(TextSource& source, const std::string& shown,
                          const ByteRules& rules, bool keep_codes,
                          Alignment& alignment) {
  std::string text;
  for (;;) {
    const std::size_t at = text.size();
    text.resize(at + kReadBytes);
    Piece piece;
    source.Read(text.data() + at, kReadBytes, at, piece);
    text.resize(at + piece.got);
    if (piece.failed) return source.Failure(piece);
    if (piece.got < kReadBytes) break;
  }
  std::size_t sequences = 0;
  std::size_t positions = 0;
  std::size_t behind = 0;
  std::size_t number = 0;
  if (auto failure =
          ReadCounts(text, shown, sequences, positions, behind, number))
    return failure;
  std::optional<Fault> farthest;
  const Layout* farthest_layout = nullptr;
  for (const Layout& layout : kLayouts) {
    LayoutReader reader(rules, layout, sequences, positions,
                        Lines(text, behind, number));
    std::optional<Fault> fault = reader.Read();
    if (!fault) {
      SequenceCollector collector(alignment, keep_codes);
      for (std::size_t s = 0; s < sequences; ++s) {
        if (auto reason =
                collector.Add(std::move(reader.names()[s]), reader.codes()[s]))
          return shown + ": " + *reason;
      }
      collector.Finish();
      alignment.gaps = reader.gaps();
      return std::nullopt;
    }
    if (!farthest || std::pair(fault->line, fault->column) >
                         std::pair(farthest->line, farthest->column)) {
      farthest = std::move(fault);
      farthest_layout = &layout;
    }
  }
  return AtLine(shown, farthest->line,
                farthest->reason + " (as " + farthest_layout->text + ")");
}

}  // namespace peltrix::dist
