#ifndef PELTRIX_TOOLS_PACK_FASTA_H_
#define PELTRIX_TOOLS_PACK_FASTA_H_

#include <string>
#include <string_view>
#include <vector>

#include "problem.h"

namespace peltrix::pack {

// One sequence of a FASTA file.
struct FastaRecord {
  std::string name;     // the header after '>', blanks at both ends removed
  std::string bases;    // the sequence lines joined, blanks and tabs removed
  int header_line = 0;  // line number of the header, counted from 1
};

using Problem = tools::Problem;

// Parses FASTA text. Lines end with LF or CR LF; blank lines are passed
// over. The first other line must be a header ("> name"); each header is
// followed by the lines of its sequence, which may hold any printable ASCII
// character (blanks and tabs inside them are dropped). Control characters,
// and bytes above 126 in a sequence line, are refused. False, with
// `problem` set, for anything that is not such a file, a file without any
// header included; `records` then holds what was read before the problem.
bool ParseFasta(std::string_view text, std::vector<FastaRecord>& records,
                Problem& problem);

}  // namespace peltrix::pack

#endif  // PELTRIX_TOOLS_PACK_FASTA_H_
