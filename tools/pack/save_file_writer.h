#ifndef PELTRIX_TOOLS_PACK_SAVE_FILE_WRITER_H_
#define PELTRIX_TOOLS_PACK_SAVE_FILE_WRITER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "fasta.h"
#include "savefile/save_file_format.h"

// Turns an aligned FASTA file into the save file that peltrix loads, in the
// layout of savefile/save_file_format.h: one record per sequence, of kind
// 'N', its name in the name field and the unused fields all zero.
namespace peltrix::pack {

// What a save file can carry to peltrix.
inline constexpr int kMaxSequences = savefile::MaxRecords;
inline constexpr std::size_t kMaxPositions = savefile::MaxComparedPositions;
inline constexpr std::size_t kMaxNameBytes = savefile::kNameCharacters;
// peltrix compares one position less than a record stores, so each record
// ends with this extra character behind the last position of its sequence.
inline constexpr char kTrailingCharacter = '-';

struct PackOptions {
  bool cut_names = false;  // cut names longer than kMaxNameBytes
};

// Checks, in file order, that the sequences fit a save file: at most
// kMaxSequences of them, none empty, all of one length of at most
// kMaxPositions, names of at most kMaxNameBytes. With `cut_names` a longer name
// is cut to 64 bytes (at a UTF-8 character boundary) instead of refused. False,
// with `problem` naming the sequence and its header line, for the first that
// does not fit.
bool CheckAlignment(std::vector<FastaRecord>& records,
                    const PackOptions& options, Problem& problem);

// The bytes of the save file holding `records`, which CheckAlignment
// accepted.
std::string EncodeSaveFile(const std::vector<FastaRecord>& records);

}  // namespace peltrix::pack

#endif  // PELTRIX_TOOLS_PACK_SAVE_FILE_WRITER_H_
