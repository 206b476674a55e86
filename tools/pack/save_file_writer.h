#ifndef PELTRIX_TOOLS_PACK_SAVE_FILE_WRITER_H_
#define PELTRIX_TOOLS_PACK_SAVE_FILE_WRITER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "fasta.h"

// Turns an aligned FASTA file into the save file that peltrix loads: the
// signature byte 0xFD, a signed 16-bit little-endian record count, then one
// record per sequence: its stored length L (16-bit little-endian), L
// characters, a 65-byte name field (a length byte, then 64 bytes padded
// with zero bytes), two 6-byte fields, the kind byte 'N' and two 1-byte
// fields, the unused fields all zero.
namespace peltrix::pack {

inline constexpr int kMaxSequences = 21;
inline constexpr std::size_t kMaxPositions = 17999;
inline constexpr std::size_t kMaxNameBytes = 64;
// peltrix compares one position less than a record stores, so each record
// ends with this extra character behind the last position of its sequence.
inline constexpr char kTrailingCharacter = '-';

struct PackOptions {
  bool cut_names = false;  // cut names longer than kMaxNameBytes
};

// Checks, in file order, that the sequences fit a save file: at most 21 of
// them, none empty, all of one length of at most 17,999 positions, names of
// at most 64 bytes. With `cut_names` a longer name is cut to 64 bytes (at a
// UTF-8 character boundary) instead of refused. False, with `problem`
// naming the sequence and its header line, for the first that does not fit.
bool CheckAlignment(std::vector<FastaRecord>& records,
                    const PackOptions& options, Problem& problem);

// The bytes of the save file holding `records`, which CheckAlignment
// accepted.
std::string EncodeSaveFile(const std::vector<FastaRecord>& records);

}  // namespace peltrix::pack

#endif  // PELTRIX_TOOLS_PACK_SAVE_FILE_WRITER_H_
