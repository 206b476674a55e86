/*
 * Reads a distance matrix in lower triangular form from text and refuses it at the first line that
 * does not fit. The first line gives the number of sequences, then come the names, one to a line,
 * then a row of fixed-width fields for each sequence from the second on. ParseMatFile pulls lines
 * in that order from one LineReader, which moves forward only and supplies the line numbers for
 * the Problem. Each field goes through ParseDistance, which keeps both its text and its value.
 */
#include "phylip/mat_file.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/counted.h"

namespace peltrix::phylip {
namespace {

// Hands out the lines of a text with their numbers.
class LineReader {
 public:
  // Only a view is kept, so the text must outlive the reader and the lines it gives.
  explicit LineReader(std::string_view text) : rest_(text) {}

  // A newline ends a line and does not start another, so "a\r\nb" and "a\nb\n" both give two
  // lines. One carriage return before the newline is dropped. At the end `line` and the number
  // stay unchanged.
  bool Next(std::string_view& line) {
    if (rest_.empty()) return false;
    ++number_;
    const std::size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }
  // The number of the line Next gave last; of the line after the end once
  // the text is used up.
  int number() const { return number_; }

 private:
  std::string_view rest_;
  int number_ = 0;
};

// Only spaces are removed; a tab stays and makes a count or distance invalid. A text of spaces
// becomes empty.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True for an optional '-', digits, and optionally '.' and more digits.
bool IsDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  // This marks the place behind the point, so that at least one digit must follow: "0.5" and "-12"
  // pass, "5." and ".5" do not.
  std::size_t decimals = ++i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i == text.size() && i > decimals;
}

// The trimmed text is stored before any check, so it is set even when the field is refused.
bool ParseDistance(std::string_view field, Distance& distance) {
  const std::string_view text = TrimBlanks(field);
  distance.text = std::string(text);
  if (text == "NAN") {
    distance.value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (text == "INF" || text == "-INF") {
    distance.value = text.front() == '-'
                         ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
    return true;
  }
  // std::from_chars also takes exponents and spellings such as "inf", so this check comes first
  // and keeps them out. A number too large for a double is still refused through `error` below.
  if (!IsDecimal(text)) return false;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), distance.value);
  return error == std::errc() && end == text.data() + text.size();
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

// `mat` is emptied first and filled along the way; after a refusal it holds what was read up to
// then, so use it only when the result is true. `problem` is set only on a refusal.
bool ParseMatFile(std::string_view text, MatFile& mat, Problem& problem) {
  mat = MatFile{};
  LineReader lines(text);
  std::string_view line;
  if (!lines.Next(line)) {
    problem = {0, "the file is empty"};
    return false;
  }
  const std::string_view count_text = TrimBlanks(line);
  int count = 0;
  const auto [end, error] = std::from_chars(
      count_text.data(), count_text.data() + count_text.size(), count);
  // Comparing `end` refuses a text such as "12x", where the conversion stops early, and `error`
  // catches a number too large for an int.
  if (count_text.empty() || error != std::errc() ||
      end != count_text.data() + count_text.size() || count < 1) {
    problem = {1, "the first line must hold the number of sequences, found " +
                      Quoted(line)};
    return false;
  }
  if (count > kMaxMatSequences) {
    problem = {1, "the first line says " + std::to_string(count) +
                      " sequences; peltrix writes at most " +
                      std::to_string(kMaxMatSequences)};
    return false;
  }

  for (int number = 1; number <= count; ++number) {
    if (!lines.Next(line)) {
      problem = {lines.number() + 1,
                 "the file ends after " + std::to_string(number - 1) +
                     " of the " + tools::Counted(count, "name")};
      return false;
    }
    if (line.size() > kMaxMatNameBytes) {
      problem = {lines.number(),
                 "the name of sequence " + std::to_string(number) + " is " +
                     std::to_string(line.size()) +
                     " bytes long; peltrix writes names of at most " +
                     std::to_string(kMaxMatNameBytes) + " bytes"};
      return false;
    }
    // Names are kept with their blanks, and an empty line gives an empty name.
    mat.names.emplace_back(line);
  }

  // The first sequence has no row, so rows[number - 2] belongs to sequence `number` and holds its
  // distances to the number - 1 sequences before it. Three sequences give rows of one and two
  // fields; one sequence gives none.
  for (int number = 2; number <= count; ++number) {
    if (!lines.Next(line)) {
      problem = {lines.number() + 1,
                 "the file ends before the distances of sequence " +
                     std::to_string(number) + " of " + std::to_string(count)};
      return false;
    }
    const std::size_t fields = static_cast<std::size_t>(number - 1);
    // The length must match exactly, which also keeps every substr below inside the line.
    if (line.size() != fields * kFieldWidth) {
      problem = {lines.number(),
                 "the row of sequence " + std::to_string(number) +
                     " must hold " + tools::Counted(fields, "field") + " of " +
                     std::to_string(kFieldWidth) + " characters (" +
                     std::to_string(fields * kFieldWidth) +
                     " characters), found " + std::to_string(line.size())};
      return false;
    }
    std::vector<Distance>& row = mat.rows.emplace_back(fields);
    for (std::size_t j = 0; j < fields; ++j) {
      const std::string_view field = line.substr(j * kFieldWidth, kFieldWidth);
      if (!ParseDistance(field, row[j])) {
        problem = {lines.number(), "field " + std::to_string(j + 1) +
                                       " of the row of "
                                       "sequence " +
                                       std::to_string(number) + ", " +
                                       Quoted(field) + ", is not a distance"};
        return false;
      }
    }
  }

  // Empty lines may follow the last row, but a line holding even one space is refused.
  while (lines.Next(line)) {
    if (!line.empty()) {
      problem = {lines.number(),
                 "text after the last row of distances: " + Quoted(line)};
      return false;
    }
  }
  return true;
}

}  // namespace peltrix::phylip
