#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_PHYLIP_INPUT_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_PHYLIP_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/problem.h"
#include "distances/input/alignment_input.h"
#include "distances/input/sequence_translation.h"
#include "distances/input/text_sources.h"

// Aligned PHYLIP texts: a first line that is not blank holding the number
// of sequences and the number of positions alone, then the sequences,
// each one after the other (sequential) or in blocks of lines, one line of
// each sequence a block, its name on its first line only (interleaved). A
// name is the first 10 bytes of its line (strict) or the bytes up to the
// first blank (relaxed). Blank lines are passed over; the sequence bytes
// follow the byte rules of common/fasta_rules.h.
namespace peltrix::dist {

// The start of a text as read to tell its format: the bytes up to the end
// of the first line that is not blank, or fewer when its first byte is no
// digit (or they would be more than a bound).
struct TextStart {
  std::string bytes;
  Piece piece;         // how the last read went: failed, or ended
  bool ended = false;  // the text ends in `bytes` (or its read failed)
  bool phylip = false;
};

// Reads the start of `source` from its beginning (offset 0).
TextStart ReadTextStart(TextSource& source);

// True when the first line of `bytes` that is not blank holds two numbers
// and nothing else but blanks, and that line ends in `bytes` or `whole`
// says they are the whole text.
bool IsPhylipStart(std::string_view bytes, bool whole);

// A stream whose start has been read: its bytes again, then the rest.
class ReplaySource : public TextSource {
 public:
  ReplaySource(TextSource& rest, const TextStart& start)
      : rest_(rest), start_(start) {}
  bool Parallel() const override { return false; }
  void Read(char* into, std::size_t size, std::uint64_t offset,
            Piece& piece) override;
  std::string Failure(const Piece& piece) override;

 private:
  TextSource& rest_;
  const TextStart& start_;
  std::size_t replayed_ = 0;
};

// Reads the whole PHYLIP text of `source`, one serial pass after another,
// under each layout in turn (sequential then interleaved, strict names then
// relaxed ones), into `alignment`, translating its bytes by `rules`; names
// are trimmed of blanks. The first layout that reads the whole text is
// taken. Otherwise gives the message for the fault met farthest into the
// text, naming the input, its line and the layout read, as for a failed
// read.
tools::Failure ReadPhylip(TextSource& source, const std::string& shown,
                          const ByteRules& rules, bool keep_codes,
                          Alignment& alignment);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_PHYLIP_INPUT_H_
