#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_LEADING_LINES_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_LEADING_LINES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/problem.h"

namespace peltrix::dist {

// The lines of a FASTA text before its first header, read as they come, a
// piece at a time, so that none of them need be held: only blank lines may
// come there. A control byte is refused as soon as it comes, a line with
// anything else at its end (or at `most_bytes`, so that an endless one
// is refused too), and so is a text that begins with a UTF-8 byte-order
// mark.
class LeadingLines {
 public:
  // Messages name the input as `shown`.
  LeadingLines(std::string shown, std::size_t most_bytes)
      : shown_(std::move(shown)), most_bytes_(most_bytes) {}

  // Reads `bytes`, the next ones of the text, up to the first header:
  // gives the message for the first fault among them, or sets `header` to
  // where the first header begins (bytes.size() when none does there).
  tools::Failure Scan(std::string_view bytes, std::size_t& header);

  // The message for a text that ends before a header.
  std::string AtEnd() const;

  // The lines that ended before the bytes not yet read.
  std::size_t lines() const { return lines_; }

 private:
  std::string At(const std::string& reason) const;

  std::string shown_;
  std::size_t most_bytes_;
  std::uint64_t offset_ = 0;  // bytes read
  std::size_t marked_ = 0;    // those of them that begin a byte-order mark
  std::size_t lines_ = 0;
  std::size_t column_ = 0;   // the bytes of the line read so far
  bool stray_ = false;       // the line holds more than blanks
  bool pending_cr_ = false;  // the last byte was a CR
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_LEADING_LINES_H_
