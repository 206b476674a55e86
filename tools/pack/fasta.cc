#include "pack/fasta.h"

#include <cstdio>
#include <utility>

#include "common/counted.h"
#include "store/sequence_table.h"

namespace peltrix::pack {
namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

bool IsControl(unsigned char c) { return (c < 32 && c != '\t') || c == 127; }

bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Letters for bases and codes, and the marks alignments use for gaps and
// unknown or missing positions.
bool IsSequenceCharacter(unsigned char c) {
  return IsLetter(c) || c == '-' || c == '.' || c == '?' || c == '~' ||
         c == '*';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

std::string ByteText(unsigned char c) {
  char text[8];
  (void)std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(c));
  return text;
}

std::string Column(std::size_t column) {
  return "column " + std::to_string(column);
}

}  // namespace

std::string DescribeSequence(int number, const FastaRecord& record) {
  return "sequence " + std::to_string(number) + " (\"" +
         store::PrintableName(record.name) + "\")";
}

std::string UnequalLengthReason(int number, const FastaRecord& record,
                                std::size_t length, const FastaRecord& first,
                                std::size_t first_length) {
  return DescribeSequence(number, record) + " has " +
         tools::Counted(length, "position") + ", but " +
         DescribeSequence(1, first) + " has " + std::to_string(first_length) +
         "; the sequences of an alignment must all have the same length";
}

FastaReader::FastaReader(FastaReadOptions options)
    : options_(options),
      max_positions_(options.columns ? kMaxAlignmentPositions : kMaxPositions),
      max_bytes_(MaxInputBytes(max_positions_)) {}

bool FastaReader::Refuse(int line, std::string reason, Problem& problem) {
  problem = {line, std::move(reason)};
  failed_ = true;
  return false;
}

bool FastaReader::Take(std::string_view piece, Problem& problem) {
  if (failed_) return false;
  for (const char c : piece) {
    if (!TakeByte(static_cast<unsigned char>(c), problem)) return false;
  }
  return true;
}

bool FastaReader::TakeByte(unsigned char c, Problem& problem) {
  if (++bytes_ > max_bytes_) {
    return Refuse(
        line_,
        WithAnySizeHint("the input goes on past " + std::to_string(max_bytes_) +
                        " bytes, more than " + std::to_string(kMaxSequences) +
                        " sequences of at most " +
                        std::to_string(max_positions_) +
                        " positions and their header lines can take"),
        problem);
  }
  if (c == '\n') return EndLine(problem);
  if (pending_cr_) {
    return Refuse(line_,
                  Column(column_) +
                      " holds the byte 0x0D: this is not a "
                      "FASTA text file",
                  problem);
  }
  ++column_;
  if (c == '\r') {
    pending_cr_ = true;
    return true;
  }
  if (IsControl(c)) {
    return Refuse(line_,
                  Column(column_) + " holds the byte " + ByteText(c) +
                      ": this is not a FASTA text file",
                  problem);
  }
  switch (kind_) {
    case LineKind::kStart:
      if (c == '>') {
        kind_ = LineKind::kHeader;
        header_.clear();
        return true;
      }
      if (IsBlank(c)) {
        kind_ = LineKind::kBlanks;
        return true;
      }
      return TakeSequenceByte(c, problem);
    case LineKind::kBlanks:
      if (IsBlank(c)) return true;
      return TakeSequenceByte(c, problem);
    case LineKind::kHeader:
      if (column_ > kMaxHeaderLineBytes) {
        return Refuse(line_,
                      "this header line is longer than " +
                          std::to_string(kMaxHeaderLineBytes) +
                          " bytes, the longest read",
                      problem);
      }
      header_.push_back(static_cast<char>(c));
      return true;
    case LineKind::kSequence:
      return TakeSequenceByte(c, problem);
    case LineKind::kStray:
      // Refused at the line's end, unless a control character shows first
      // that this is no text at all.
      return true;
  }
  return true;
}

bool FastaReader::TakeSequenceByte(unsigned char c, Problem& problem) {
  if (records_.empty()) {
    kind_ = LineKind::kStray;
    return true;
  }
  kind_ = LineKind::kSequence;
  if (IsBlank(c)) return true;
  if (c > 126) {
    return Refuse(line_,
                  Column(column_) + " holds the byte " + ByteText(c) +
                      ", which is not a sequence character",
                  problem);
  }
  if (c == '>') {
    return Refuse(line_,
                  Column(column_) +
                      " holds a '>' inside a sequence line; a header must "
                      "begin with '>' in column 1",
                  problem);
  }
  if (!IsSequenceCharacter(c)) {
    return Refuse(line_,
                  Column(column_) + " holds '" +
                      std::string(1, static_cast<char>(c)) +
                      "', which is not a sequence character: a sequence "
                      "holds letters and - . ? ~ * only",
                  problem);
  }
  FastaRecord& record = records_.back();
  if (++positions_ > max_positions_) {
    std::string reason =
        DescribeSequence(static_cast<int>(records_.size()), record) +
        " has more than " + std::to_string(max_positions_) + " positions; ";
    reason += options_.columns
                  ? "that is the longest sequence read"
                  : "peltrix compares at most " +
                        std::to_string(kMaxPositions) +
                        " (--columns FROM-TO packs a window of a longer "
                        "alignment)";
    return Refuse(record.header_line, WithAnySizeHint(std::move(reason)),
                  problem);
  }
  if (!options_.columns || (positions_ >= options_.columns->first &&
                            positions_ <= options_.columns->last)) {
    record.bases.push_back(static_cast<char>(c));
  }
  return true;
}

bool FastaReader::EndLine(Problem& problem) {
  const LineKind kind = kind_;
  kind_ = LineKind::kStart;
  column_ = 0;
  pending_cr_ = false;
  const int line = line_++;
  if (kind == LineKind::kStray) {
    return Refuse(line,
                  "this is not a FASTA file: its first line that is not "
                  "blank must be a header beginning with '>'",
                  problem);
  }
  if (kind != LineKind::kHeader) return true;
  if (!records_.empty() && !EndRecord(problem)) return false;
  FastaRecord record;
  record.name = std::string(TrimBlanks(header_));
  record.header_line = line;
  header_.clear();
  if (records_.size() == static_cast<std::size_t>(kMaxSequences)) {
    return Refuse(line,
                  WithAnySizeHint(DescribeSequence(kMaxSequences + 1, record) +
                                  " is one too many: peltrix loads at most " +
                                  std::to_string(kMaxSequences) + " sequences"),
                  problem);
  }
  records_.push_back(std::move(record));
  positions_ = 0;
  return true;
}

bool FastaReader::EndRecord(Problem& problem) {
  // Without a window the whole sequences are kept and checked afterwards.
  if (!options_.columns) return true;
  const FastaRecord& record = records_.back();
  const int number = static_cast<int>(records_.size());
  if (positions_ == 0) {
    return Refuse(
        record.header_line,
        DescribeSequence(number, record) + " is empty: it has no position",
        problem);
  }
  if (number == 1) {
    first_length_ = positions_;
  } else if (positions_ != first_length_) {
    return Refuse(record.header_line,
                  UnequalLengthReason(number, record, positions_,
                                      records_.front(), first_length_),
                  problem);
  }
  return true;
}

bool FastaReader::Finish(std::vector<FastaRecord>& records, Problem& problem) {
  bool ok = !failed_;
  // The last line may end without a line end.
  if (ok && (column_ > 0 || kind_ != LineKind::kStart)) ok = EndLine(problem);
  if (ok && records_.empty()) {
    ok = Refuse(0,
                "this is not a FASTA file: it holds no header line "
                "beginning with '>'",
                problem);
  }
  if (ok) ok = EndRecord(problem);
  if (ok && options_.columns && first_length_ < options_.columns->last) {
    ok = Refuse(0,
                "the columns " + std::to_string(options_.columns->first) + "-" +
                    std::to_string(options_.columns->last) +
                    " reach beyond the sequences, which have " +
                    tools::Counted(first_length_, "position"),
                problem);
  }
  records = std::move(records_);
  records_.clear();
  return ok;
}

bool ParseFasta(std::string_view text, std::vector<FastaRecord>& records,
                Problem& problem) {
  FastaReader reader;
  const bool taken = reader.Take(text, problem);
  Problem at_end;
  const bool finished = reader.Finish(records, at_end);
  if (!taken) return false;
  problem = at_end;
  return finished;
}

}  // namespace peltrix::pack
