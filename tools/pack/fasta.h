#ifndef PELTRIX_TOOLS_PACK_FASTA_H_
#define PELTRIX_TOOLS_PACK_FASTA_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/problem.h"
#include "pack/pack_limits.h"

namespace peltrix::pack {

// One sequence of a FASTA file.
struct FastaRecord {
  std::string name;     // the header after '>', blanks at both ends removed
  std::string bases;    // the sequence lines joined, blanks and tabs removed
  int header_line = 0;  // line number of the header, counted from 1
};

using Problem = tools::Problem;

// The positions of each sequence that are kept, counted from 1, both ends
// included.
struct ColumnWindow {
  std::size_t first = 1;
  std::size_t last = 1;
};

struct FastaReadOptions {
  // Without a window every position is kept, and a sequence may have at
  // most kMaxPositions. With one only the window is kept; a sequence may
  // then have up to kMaxAlignmentPositions, and they must all have the same
  // length and reach the window's end.
  std::optional<ColumnWindow> columns;
};

// Reads FASTA text as it comes, a piece at a time, under the byte rules of
// common/fasta_rules.h: blank lines are passed over, the first other line
// must be a header ("> name"), and each header is followed by the lines of
// its sequence. Reading stops at the first fault, and as soon as the
// input cannot be valid: a control character, another character in a
// sequence line, more than kMaxSequences headers, a header line of more
// than kMaxHeaderLineBytes, a sequence longer than the longest read, or
// more bytes than MaxInputBytes of that length. Memory stays within the
// names and kept positions of kMaxSequences sequences.
class FastaReader {
 public:
  explicit FastaReader(FastaReadOptions options = {});

  // False, with `problem` naming the line, at the first fault; every later
  // call then gives false too.
  bool Take(std::string_view piece, Problem& problem);
  // After the last piece: false, with `problem` set, for a fault at the
  // end (a file without any header included). `records` gets what was read
  // either way.
  bool Finish(std::vector<FastaRecord>& records, Problem& problem);

 private:
  enum class LineKind { kStart, kBlanks, kHeader, kSequence, kStray };

  bool TakeByte(unsigned char c, Problem& problem);
  bool TakeSequenceByte(unsigned char c, Problem& problem);
  bool EndLine(Problem& problem);
  bool EndRecord(Problem& problem);
  bool Refuse(int line, std::string reason, Problem& problem);

  FastaReadOptions options_;
  std::size_t max_positions_;
  std::size_t max_bytes_;
  std::vector<FastaRecord> records_;
  std::size_t positions_ = 0;     // of the last record, kept or not
  std::size_t first_length_ = 0;  // the positions of the first record
  std::string header_;            // the header line read so far, after '>'
  std::size_t bytes_ = 0;
  int line_ = 1;
  std::size_t column_ = 0;  // the bytes of the line read so far
  LineKind kind_ = LineKind::kStart;
  bool pending_cr_ = false;  // the last byte was a CR
  bool failed_ = false;
};

// Reads the whole of `text` with a FastaReader and no window. False, with
// `problem` set, for anything that is not such a file; `records` then
// holds what was read before the problem.
bool ParseFasta(std::string_view text, std::vector<FastaRecord>& records,
                Problem& problem);

}  // namespace peltrix::pack

#endif  // PELTRIX_TOOLS_PACK_FASTA_H_
