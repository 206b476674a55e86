#ifndef PELTRIX_TOOLS_PACK_SAVE_FILE_WRITER_H_
#define PELTRIX_TOOLS_PACK_SAVE_FILE_WRITER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "pack/fasta.h"
#include "savefile/save_file_format.h"

// Turns an aligned FASTA file into the save file that peltrix loads, in the
// layout of savefile/save_file_format.h: one record per sequence, of kind
// 'N', its name in the name field and the unused fields all zero.
namespace peltrix::pack {

// peltrix compares one position less than a record stores, so each record
// ends with this extra character behind the last position of its sequence.
inline constexpr char kTrailingCharacter = '-';

struct PackOptions {
  bool cut_names = false;       // cut names longer than kMaxNameBytes
  bool rna = false;             // read U as T and u as t
  bool missing_as_gap = false;  // write N, ? and ambiguity codes as '-'
};

// Checks, in file order, that the sequences fit a save file: at most
// kMaxSequences of them, none empty, all of one length of at most
// kMaxPositions, names that are not empty, of at most kMaxNameBytes and
// each different from the others. With `cut_names` a longer name is cut to
// 64 bytes (at a UTF-8 character boundary) instead of refused, and then
// compared. False, with `problem` naming the sequence and its header line,
// for the first that does not fit.
bool CheckAlignment(std::vector<FastaRecord>& records,
                    const PackOptions& options, Problem& problem);

// The codes that stand for a position that is not one known base: N, ?,
// and the ambiguity codes R Y S W K M B D H V, in either case.
bool IsMissingCode(char c);

// Rewrites the bases as `options` asks: with `rna` U as T and u as t, with
// `missing_as_gap` every IsMissingCode character as '-'. Gives how many
// positions held U or u before.
std::size_t TranslateBases(std::vector<FastaRecord>& records,
                           const PackOptions& options);

// The bytes of the save file holding `records`, which CheckAlignment
// accepted.
std::string EncodeSaveFile(const std::vector<FastaRecord>& records);

}  // namespace peltrix::pack

#endif  // PELTRIX_TOOLS_PACK_SAVE_FILE_WRITER_H_
