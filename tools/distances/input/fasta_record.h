#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_FASTA_RECORD_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_FASTA_RECORD_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "distances/input/sequence_translation.h"

namespace peltrix::dist {

// The longest header line read: longer ones are refused, so that a text
// without line ends is refused after as many bytes.
inline constexpr std::size_t kMostHeaderBytes = std::size_t{64} << 10;

// "input:line: reason", or "input: reason" for line 0.
std::string AtLine(const std::string& shown, std::size_t line,
                   const std::string& reason);

// What one record of a FASTA text holds, or its first fault.
struct RecordResult {
  enum Fault : unsigned char { kNone, kHeader, kBody };
  std::string name;
  std::size_t lines = 0;      // line ends in the record
  std::size_t positions = 0;  // of its sequence
  Fault fault = kNone;
  std::size_t fault_line = 0;  // lines below the header line
  std::string reason;
  // A protein letter at fault (its reason names the record, whose number
  // the reader knows), and its column; 0 for every other fault.
  unsigned char protein = 0;
  std::size_t fault_column = 0;
};

// Reads one record: its header line, then its sequence lines to the end
// of `text`, under the rules of common/fasta_rules.h, naming the first
// byte at fault as peltrix-pack does. The codes of the sequence go to
// `codes`, grown as needed; `gaps` counts each byte read as the gap.
void ReadRecord(std::string_view text, const ByteRules& rules,
                std::vector<unsigned char>& codes, ByteCounts& gaps,
                RecordResult& result);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_FASTA_RECORD_H_
