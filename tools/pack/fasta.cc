#include "fasta.h"

#include <cstdio>

namespace peltrix::pack {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsControl(unsigned char c) { return (c < 32 && c != '\t') || c == 127; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string ByteText(unsigned char c) {
  char text[8];
  (void)std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(c));
  return text;
}

// The position of the first control character of `line`, or npos.
std::size_t FindControl(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (IsControl(static_cast<unsigned char>(line[i]))) return i;
  }
  return std::string_view::npos;
}

}  // namespace

bool ParseFasta(std::string_view text, std::vector<FastaRecord>& records,
                Problem& problem) {
  records.clear();
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (const std::size_t at = FindControl(line);
        at != std::string_view::npos) {
      problem = {line_number,
                 "column " + std::to_string(at + 1) + " holds the byte " +
                     ByteText(static_cast<unsigned char>(line[at])) +
                     ": this is not a FASTA text file"};
      return false;
    }
    if (TrimBlanks(line).empty()) continue;

    if (line.front() == '>') {
      FastaRecord record;
      record.name = std::string(TrimBlanks(line.substr(1)));
      record.header_line = line_number;
      records.push_back(std::move(record));
      continue;
    }
    if (records.empty()) {
      problem = {line_number,
                 "this is not a FASTA file: its first line that is not blank "
                 "must be a header beginning with '>'"};
      return false;
    }
    std::string& bases = records.back().bases;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if (IsBlank(static_cast<char>(c))) continue;
      if (c > 126) {
        problem = {line_number, "column " + std::to_string(i + 1) +
                                    " holds the byte " + ByteText(c) +
                                    ", which is not a sequence character"};
        return false;
      }
      if (c == '>') {
        problem = {line_number, "column " + std::to_string(i + 1) +
                                    " holds a '>' inside a sequence line; a "
                                    "header must begin with '>' in column 1"};
        return false;
      }
      bases.push_back(static_cast<char>(c));
    }
  }
  if (records.empty()) {
    problem = {0,
               "this is not a FASTA file: it holds no header line "
               "beginning with '>'"};
    return false;
  }
  return true;
}

}  // namespace peltrix::pack
