/*
 * Checks the text before the first header piece by piece, keeping only counters and flags between
 * calls of Scan, so that a line, a CR LF pair or a byte-order mark may be split across pieces.
 */
#include "distances/input/leading_lines.h"

#include "common/fasta_rules.h"
#include "distances/input/fasta_record.h"

namespace peltrix::dist {

tools::Failure LeadingLines::Scan(std::string_view bytes, std::size_t& header) {
  for (std::size_t i = 0; i < bytes.size(); ++i, ++offset_) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n') {
      if (stray_) return At(std::string(tools::kFirstLineNotHeader));
      ++lines_;
      column_ = 0;
      pending_cr_ = false;
      continue;
    }
    // A CR is accepted only right before an LF; column_ still counts that CR, so the message
    // points at it.
    if (pending_cr_) return At(tools::ControlByteReason(column_, '\r'));
    ++column_;
    if (c == '\r') {
      pending_cr_ = true;
      continue;
    }
    if (tools::IsControl(c)) return At(tools::ControlByteReason(column_, c));
    if (column_ == 1 && c == '>') {
      header = i;
      return std::nullopt;
    }
    // marked_ equals offset_ only while every byte so far has matched: at offset 2 it is 2, and a
    // third match completes the mark.
    if (offset_ < tools::kByteOrderMark.size() && marked_ == offset_ &&
        c == static_cast<unsigned char>(tools::kByteOrderMark[marked_]) &&
        ++marked_ == tools::kByteOrderMark.size())
      return At(std::string(tools::kBeginsWithByteOrderMark));
    if (!tools::IsBlank(c)) stray_ = true;
    if (stray_ && column_ > most_bytes_)
      return At(std::string(tools::kFirstLineNotHeader));
  }
  header = bytes.size();
  return std::nullopt;
}

std::string LeadingLines::AtEnd() const {
  if (stray_) return At(std::string(tools::kFirstLineNotHeader));
  return AtLine(shown_, 0, std::string(tools::kNoHeaderLine));
}

std::string LeadingLines::At(const std::string& reason) const {
  return AtLine(shown_, lines_ + 1, reason);
}

}  // namespace peltrix::dist
