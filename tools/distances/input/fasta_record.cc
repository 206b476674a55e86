#include "distances/input/fasta_record.h"

#include <algorithm>

#include "common/fasta_rules.h"

namespace peltrix::dist {
namespace {

std::string_view WithoutReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::size_t FirstControl(std::string_view line, std::size_t from = 0) {
  for (std::size_t i = from; i < line.size(); ++i) {
    if (tools::IsControl(static_cast<unsigned char>(line[i]))) return i;
  }
  return std::string_view::npos;
}

std::string ControlFault(std::string_view line, std::size_t at) {
  return tools::ControlByteReason(at + 1, static_cast<unsigned char>(line[at]));
}

// Why a sequence line is refused, given its first byte, at `at`, that is
// neither a sequence character nor a blank: a control character anywhere
// in the line is named first. (None comes before `at`.)
std::string SequenceLineFault(std::string_view line, std::size_t at) {
  if (const std::size_t control = FirstControl(line, at);
      control != std::string_view::npos)
    return ControlFault(line, control);
  return tools::SequenceByteReason(at + 1,
                                   static_cast<unsigned char>(line[at]));
}

}  // namespace

std::string AtLine(const std::string& shown, std::size_t line,
                   const std::string& reason) {
  return shown + (line > 0 ? ":" + std::to_string(line) : "") + ": " + reason;
}

void ReadRecord(std::string_view text, const ByteRules& rules,
                std::vector<unsigned char>& codes, RecordResult& result) {
  result.lines = 0;
  result.positions = 0;
  result.fault = RecordResult::kNone;
  const std::size_t header_end = text.find('\n');
  const std::string_view header = WithoutReturn(text.substr(0, header_end));
  if (const std::size_t at = FirstControl(header);
      at != std::string_view::npos) {
    result.fault = RecordResult::kHeader;
    result.reason = ControlFault(header, at);
    return;
  }
  result.name = std::string(tools::TrimBlanks(header.substr(1)));
  if (header_end == std::string_view::npos) return;
  const char* const body = text.data() + header_end + 1;
  const std::size_t size = text.size() - header_end - 1;
  if (codes.size() < size) codes.resize(size);
  unsigned char* const out = codes.data();
  std::size_t lines = 1;
  std::size_t line_begin = 0;
  std::size_t made = 0;
  std::size_t i = 0;
  while (i < size) {
    const std::size_t run =
        TranslateBlocks(rules, body + i, size - i, out + made);
    i += run;
    made += run;
    const std::size_t stop = std::min(size, i + 16);
    for (; i < stop; ++i) {
      const auto c = static_cast<unsigned char>(body[i]);
      const unsigned char kind = rules.kind[c];
      if (kind == kBase) {
        out[made++] = rules.code[c];
      } else if (c == '\n') {
        ++lines;
        line_begin = i + 1;
      } else if (kind != kBlank &&
                 (c != '\r' || (i + 1 < size && body[i + 1] != '\n'))) {
        // Neither a blank nor the CR that ends a line.
        const std::string_view rest(body + line_begin, size - line_begin);
        result.fault = RecordResult::kBody;
        result.fault_line = lines;
        result.reason = SequenceLineFault(
            WithoutReturn(rest.substr(0, rest.find('\n'))), i - line_begin);
        return;
      }
    }
  }
  result.lines = lines;
  result.positions = made;
}

std::optional<std::string> ReadLeadingLines(std::string_view text,
                                            const std::string& shown,
                                            std::size_t& line) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view one = WithoutReturn(text.substr(0, end));
    ++line;
    if (one.find_first_not_of(" \t") != std::string_view::npos) {
      if (const std::size_t at = FirstControl(one);
          at != std::string_view::npos)
        return AtLine(shown, line, ControlFault(one, at));
      return AtLine(shown, line, std::string(tools::kFirstLineNotHeader));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace peltrix::dist
