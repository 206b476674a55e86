#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_SAVE_FILE_INPUT_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_SAVE_FILE_INPUT_H_

#include <array>
#include <optional>
#include <string>

#include "common/problem.h"
#include "distances/input/alignment_input.h"
#include "distances/input/gzip_source.h"

namespace peltrix::dist {

// Reads the save file in `input` into `alignment` as the loader of peltrix
// does, without its limit on the number of records: records of kind N or P
// with at least one position, each one position shorter than it stores,
// translated by `code`. Gives the message naming the input and the record
// at fault when the file is refused.
tools::Failure ReadSaveFile(GzipSource& input,
                            const std::array<unsigned char, 256>& code,
                            bool keep_codes, Alignment& alignment);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_SAVE_FILE_INPUT_H_
