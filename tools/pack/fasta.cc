/*
 * Checks FASTA text byte by byte and gathers it into records, stopping at the first fault. Take
 * passes bytes to TakeByte, which sorts them by the kind of line they stand in; sequence bytes go
 * on to TakeSequenceByte and line ends to EndLine, which opens a record once a header line is
 * complete. EndRecord checks a sequence when the next header or Finish shows that it is over. The
 * counters live across calls, so a piece may end in the middle of a line, and Finish must follow
 * the last piece.
 */
#include "pack/fasta.h"

#include <utility>

#include "common/counted.h"
#include "common/fasta_rules.h"

namespace peltrix::pack {

using tools::IsBlank;

// "sequence 2 (\"name\")".
std::string Describe(std::size_t number, const FastaRecord& record) {
  return tools::DescribeSequence(number, record.name);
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

// After a fault, later calls return false and leave `problem` as it is.
bool FastaReader::Take(std::string_view piece, Problem& problem) {
  if (failed_) return false;
  for (const char c : piece) {
    if (!TakeByte(static_cast<unsigned char>(c), problem)) return false;
  }
  return true;
}

bool FastaReader::TakeByte(unsigned char c, Problem& problem) {
  // Counted before the byte is looked at, so blank lines count too and an endless run of them
  // still ends here.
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
  // A CR may stand only right before LF. It has already been counted, so column_ is its own place:
  // with A, C, CR, G the fault shows at G and column 3 is named.
  if (pending_cr_) {
    return Refuse(line_, tools::ControlByteReason(column_, '\r'), problem);
  }
  ++column_;
  if (c == '\r') {
    pending_cr_ = true;
    return true;
  }
  if (tools::IsControl(c)) {
    return Refuse(line_, tools::ControlByteReason(column_, c), problem);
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
      // The '>' counts too: column_ is 4096 at the last byte that fits, so header_ holds at most
      // 4095 bytes.
      if (column_ > kMaxHeaderLineBytes) {
        return Refuse(line_, tools::HeaderTooLongReason(kMaxHeaderLineBytes),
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
  FastaRecord& record = records_.back();
  if (tools::IsProteinLetter(c)) {
    return Refuse(
        line_,
        tools::ProteinLetterReason(records_.size(), record.name, column_, c),
        problem);
  }
  if (!tools::IsSequenceCharacter(c)) {
    return Refuse(line_, tools::SequenceByteReason(column_, c), problem);
  }
  // Positions outside the window count as well, since EndRecord compares whole lengths: with
  // columns 3-5 and a sequence of 10 positions, positions_ ends at 10 while bases holds 3
  // characters.
  if (++positions_ > max_positions_) {
    std::string reason = Describe(records_.size(), record) + " has more than " +
                         std::to_string(max_positions_) + " positions; ";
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
    return Refuse(line, std::string(tools::kFirstLineNotHeader), problem);
  }
  if (kind != LineKind::kHeader) return true;
  // The previous record is closed before the new one is pushed and positions_ is set to 0, because
  // EndRecord reads both records_.back() and positions_.
  if (!records_.empty() && !EndRecord(problem)) return false;
  FastaRecord record;
  record.name = std::string(tools::TrimBlanks(header_));
  record.header_line = line;
  header_.clear();
  if (records_.size() == static_cast<std::size_t>(kMaxSequences)) {
    return Refuse(line,
                  WithAnySizeHint(Describe(kMaxSequences + 1, record) +
                                  " is one too many: peltrix loads at most " +
                                  std::to_string(kMaxSequences) + " sequences"),
                  problem);
  }
  records_.push_back(std::move(record));
  positions_ = 0;
  return true;
}

// With a window, bases holds only part of a sequence, so the true length is known from positions_
// alone. The first record sets the length that later ones must match: of lengths 10, 10 and 9 the
// third is refused.
bool FastaReader::EndRecord(Problem& problem) {
  // Without a window the whole sequences are kept and checked afterwards.
  if (!options_.columns) return true;
  const FastaRecord& record = records_.back();
  const int number = static_cast<int>(records_.size());
  if (positions_ == 0) {
    return Refuse(record.header_line,
                  tools::EmptySequenceReason(number, record.name), problem);
  }
  if (number == 1) {
    first_length_ = positions_;
  } else if (positions_ != first_length_) {
    return Refuse(
        record.header_line,
        tools::UnequalLengthReason(number, record.name, positions_,
                                   records_.front().name, first_length_),
        problem);
  }
  return true;
}

bool FastaReader::Finish(std::vector<FastaRecord>& records, Problem& problem) {
  bool ok = !failed_;
  // The last line may end without a line end.
  if (ok && (column_ > 0 || kind_ != LineKind::kStart)) ok = EndLine(problem);
  if (ok && records_.empty()) {
    ok = Refuse(0, std::string(tools::kNoHeaderLine), problem);
  }
  // No header follows the last record, so nothing has closed it yet.
  if (ok) ok = EndRecord(problem);
  // The lengths are known to be equal by now, so the first stands for all: columns 1-900 are
  // refused when the sequences have 850 positions.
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
  // Finish is called even after a failed Take, to hand over the records read so far. Its problem
  // replaces the caller's only when Take succeeded, so on success `problem` ends up as a default
  // one.
  const bool finished = reader.Finish(records, at_end);
  if (!taken) return false;
  problem = at_end;
  return finished;
}

}  // namespace peltrix::pack
