#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_ALIGNMENT_INPUT_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_ALIGNMENT_INPUT_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/problem.h"
#include "distances/input/sequence_translation.h"
#include "distances/kernel/site_planes.h"

// Reads the alignment peltrix-dist compares: an aligned FASTA or PHYLIP
// file, or a save file as peltrix loads it, either one gzip-compressed or not,
// from a file or standard input. The sequences are held once, as bit planes,
// and as base codes only when the caller asks for them. A FASTA text is read in
// windows of whole records, each window on every thread at once.
namespace peltrix::dist {

struct Alignment {
  std::vector<std::string> names;  // in input order
  std::size_t length = 0;          // positions of every sequence
  SitePlanes planes{0};
  // With InputRules::keep_codes: sequence s at [s * length, (s + 1) *
  // length), base codes T = 1 to Other = 6.
  std::vector<unsigned char> codes;
  bool from_save_file = false;
  // The positions of each byte read as the gap (under the default rule,
  // every byte but the bases is).
  ByteCounts gaps{};

  std::size_t size() const { return names.size(); }
};

struct InputRules {
  // The characters that are gaps, every other one compared, as peltrix
  // does; empty: the bases are compared and every other character is
  // missing, read as the gap (MissingCodeTable).
  std::string gap_characters = "-";
  bool keep_codes = false;
  // Threads that read and translate a FASTA text; the alignment, and the
  // message for a broken one, are the same for every number.
  unsigned threads = 1;
  // The most bytes of text read at once before they are translated (0: as
  // many as keep the threads busy while they stay in the caches). A window
  // grows to hold a longer record.
  std::size_t window_bytes = 0;
  bool rna = false;  // U and u are T
};

// The code of every byte: T, C, A, G in either case first, then a byte that
// is one of `gap_characters` once both are folded to upper case is the gap,
// any other is other. The rule of peltrix for one gap character.
std::array<unsigned char, 256> CodeTable(std::string_view gap_characters);

// The code of every byte under the rule that compares the bases alone: T,
// C, A, G in either case (and U, u as T with `rna`) have their codes, every
// other byte is the gap.
std::array<unsigned char, 256> MissingCodeTable(bool rna);

// The table of `rules`: CodeTable of its gap characters, or
// MissingCodeTable when it has none; U and u are T with rules.rna.
std::array<unsigned char, 256> CodeTableFor(const InputRules& rules);

// Reads `path` ("-": standard input). A save file is recognised by its
// first byte (after decompression) and read as peltrix loads it: records of
// kind N or P with at least one position, each one position shorter than
// it stores, at most 17,999 positions, but any number of records. A FASTA
// text is read by the byte rules of common/fasta_rules.h, as peltrix-pack
// reads it, with header lines of up to 64 KiB, and checked as it comes, so
// that an endless input without line ends is refused at once. A text
// whose first line that is not blank holds two numbers alone is PHYLIP
// (phylip_input.h), read whole under the same byte rules. Gives
// std::nullopt when the alignment was read, otherwise the message to show,
// naming the input, and its line or record, and the sequence at fault:
// a file that cannot be read, an empty or malformed input, an empty
// sequence, sequences of unequal length.
tools::Failure ReadAlignment(const std::string& path, const InputRules& rules,
                             Alignment& alignment);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_ALIGNMENT_INPUT_H_
