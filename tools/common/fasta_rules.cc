/*
 * Words the faults of a FASTA text as sentences for the user, and checks a header line for a
 * control byte or excess length. Small helpers write the column, the byte and the sequence's name,
 * and the longer messages are joined from them, so one thing reads the same in each. Nothing here
 * keeps state. Columns and sequence numbers are printed as passed, so callers count them from 1.
 */
#include "common/fasta_rules.h"

#include <algorithm>
#include <cstdio>

#include "common/counted.h"
#include "store/sequence_table.h"

namespace peltrix::tools {
namespace {

std::string Column(std::size_t column) {
  return "column " + std::to_string(column);
}

}  // namespace

// The result is a view into the caller's bytes, valid only as long as they are; text of blanks
// alone gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

std::string ByteText(unsigned char c) {
  // "0x", two digits and the ending null take 5 of the 8 bytes.
  char text[8];
  (void)std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(c));
  return text;
}

std::string ControlByteReason(std::size_t column, unsigned char c) {
  return Column(column) + " holds the byte " + ByteText(c) +
         ": this is not a FASTA text file";
}

std::string SequenceByteReason(std::size_t column, unsigned char c) {
  switch (kFastaBytes[c]) {
    // A high byte may be one part of a longer UTF-8 character, so it is shown in hex and not as
    // itself.
    case FastaByte::kHigh:
      return Column(column) + " holds the byte " + ByteText(c) +
             ", which is not a sequence character";
    case FastaByte::kHeaderMark:
      return Column(column) +
             " holds a '>' inside a sequence line; a header must begin with "
             "'>' in column 1";
    case FastaByte::kOther:
      return Column(column) + " holds '" +
             std::string(1, static_cast<char>(c)) +
             "', which is not a sequence character: a sequence holds letters "
             "and - . ? ~ * only";
    // Reached by kControl and kReturn. A protein letter must go to ProteinLetterReason instead, or
    // it would be reported here as a byte of no text file.
    default:
      return ControlByteReason(column, c);
  }
}

std::string ProteinLetterReason(std::size_t number, std::string_view name,
                                std::size_t column, unsigned char c) {
  return DescribeSequence(number, name) + " holds '" +
         std::string(1, static_cast<char>(c)) + "' in " + Column(column) +
         ", a letter that is no nucleotide code: is this a protein "
         "alignment? Only nucleotide sequences are compared";
}

std::string HeaderTooLongReason(std::size_t most_bytes) {
  return "this header line is longer than " + std::to_string(most_bytes) +
         " bytes, the longest read";
}

std::optional<std::string> HeaderLineFault(std::string_view line,
                                           std::size_t most_bytes) {
  // Each byte is looked at as it comes: a control byte is named before the
  // length it would exceed.
  const std::size_t looked_at = std::min(line.size(), most_bytes + 1);
  // With a bound of 10 and a line of 12 bytes, columns 1 to 11 are looked at: a control byte in
  // column 11 is named, one in column 12 gives way to the length message.
  for (std::size_t i = 0; i < looked_at; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (IsControl(c)) return ControlByteReason(i + 1, c);
  }
  if (line.size() > most_bytes) return HeaderTooLongReason(most_bytes);
  return std::nullopt;
}

std::string DescribeSequence(std::size_t number, std::string_view name) {
  return "sequence " + std::to_string(number) + " (\"" +
         store::PrintableName(name) + "\")";
}

std::string EmptySequenceReason(std::size_t number, std::string_view name) {
  return DescribeSequence(number, name) + " is empty: it has no position";
}

std::string UnequalLengthReason(std::size_t number, std::string_view name,
                                std::size_t length, std::string_view first_name,
                                std::size_t first_length) {
  return DescribeSequence(number, name) + " has " +
         Counted(length, "position") + ", but " +
         DescribeSequence(1, first_name) + " has " +
         std::to_string(first_length) +
         "; the sequences of an alignment must all have the same length";
}

}  // namespace peltrix::tools
