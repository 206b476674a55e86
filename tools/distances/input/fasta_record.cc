/*
 * Turns the text of one FASTA record into sequence codes, or into the first fault in it. The
 * header line is checked first, then the body is translated in blocks where possible and byte by
 * byte elsewhere, both appending to one output that closes up over line ends and blanks. Line
 * numbers in the result count from the header line, so a caller adds its own position in the
 * input.
 */
#include "distances/input/fasta_record.h"

#include <algorithm>
#include <utility>

#include "common/fasta_rules.h"
#include "store/base_codes.h"

namespace peltrix::dist {
namespace {

std::string_view WithoutReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::string AtLine(const std::string& shown, std::size_t line,
                   const std::string& reason) {
  return shown + (line > 0 ? ":" + std::to_string(line) : "") + ": " + reason;
}

void ReadRecord(std::string_view text, const ByteRules& rules,
                std::vector<unsigned char>& codes, ByteCounts& gaps,
                RecordResult& result) {
  // A result may be reused: the name, reason and fault position keep old values, so they mean
  // something only as the fault kind says.
  result.lines = 0;
  result.positions = 0;
  result.fault = RecordResult::kNone;
  result.protein = 0;
  const std::size_t header_end = text.find('\n');
  const std::string_view header = WithoutReturn(text.substr(0, header_end));
  if (auto fault = tools::HeaderLineFault(header, kMostHeaderBytes)) {
    result.fault = RecordResult::kHeader;
    result.reason = std::move(*fault);
    return;
  }
  result.name = std::string(tools::TrimBlanks(header.substr(1)));
  if (header_end == std::string_view::npos) return;
  const char* const body = text.data() + header_end + 1;
  const std::size_t size = text.size() - header_end - 1;
  // The buffer never shrinks, so only `positions` tells how many codes belong to this record.
  if (codes.size() < size) codes.resize(size);
  unsigned char* const out = codes.data();
  // Counts the header's own line feed: ">a\nAC\nGT\n" ends with 3 lines and 4 positions.
  std::size_t lines = 1;
  std::size_t line_begin = 0;
  std::size_t made = 0;
  std::size_t i = 0;
  while (i < size) {
    const std::size_t run =
        TranslateBlocks(rules, body + i, size - i, out + made, gaps);
    i += run;
    made += run;
    // At most 16 bytes go one by one before blocks are tried again, so the loop advances even when
    // a block run is 0.
    std::size_t stop = std::min(size, i + 16);
    for (; i < stop; ++i) {
      const auto c = static_cast<unsigned char>(body[i]);
      if (const unsigned char code = rules.codes[c]; code != 0) {
        if (code == store::Gap) ++gaps[c];
        out[made++] = code;
        continue;
      }
      const tools::FastaByte kind = tools::kFastaBytes[c];
      if (kind == tools::FastaByte::kLineFeed) {
        ++lines;
        line_begin = i + 1;
        if (size - line_begin >= 16) stop = line_begin;  // on by blocks
        continue;
      }
      // A blank, or the CR that ends a line (the last one may end without
      // its LF).
      if (kind == tools::FastaByte::kBlank ||
          (kind == tools::FastaByte::kReturn &&
           (i + 1 == size || body[i + 1] == '\n')))
        continue;
      result.fault = RecordResult::kBody;
      result.fault_line = lines;
      result.fault_column = i - line_begin + 1;
      if (kind == tools::FastaByte::kProtein) {
        result.protein = c;
        return;
      }
      result.reason = tools::SequenceByteReason(i - line_begin + 1, c);
      return;
    }
  }
  result.lines = lines;
  result.positions = made;
}

}  // namespace peltrix::dist
