#ifndef PELTRIX_SAVEFILE_SAVE_FILE_LOADER_H_
#define PELTRIX_SAVEFILE_SAVE_FILE_LOADER_H_

#include <memory>
#include <string>
#include <string_view>

#include "savefile/byte_source.h"
#include "savefile/memory_probe.h"
#include "store/program.h"
#include "store/sequence_table.h"

namespace peltrix::savefile {

// kStopped: the program must end now with exit code 0 (the user cancelled,
// or a loader failure, whose message is on the screen).
enum class [[nodiscard]] LoadOutcome{kLoaded, kStopped};

// Where the loader's files come from; tests and the fuzzer serve bytes from
// memory.
class FileOpener {
 public:
  virtual ~FileOpener() = default;
  // Opens `name` for reading; on kOpened `file` holds the open file.
  virtual OpenStatus Open(const std::string& name,
                          std::unique_ptr<ByteSource>& file) = 0;
};

// Opens files of the file system with PosixFileSource.
class PosixFileOpener : public FileOpener {
 public:
  OpenStatus Open(const std::string& name,
                  std::unique_ptr<ByteSource>& file) override;
};

// The screen lines of the loader.
inline constexpr std::string_view kFileNamePrompt =
    "What is the name of the AVIK Save file?    ....   <RET> to cancel";
inline constexpr std::string_view kFileNotFound = "**  FILE NOT FOUND   **";
inline constexpr std::string_view kNotASaveFile =
    "That's not an AVIK Save File!";
// After kNotASaveFile and its empty line, for a file whose first byte is
// the ">" of a FASTA header.
inline constexpr std::string_view kFastaFileHint =
    "This is a FASTA file: peltrix-pack makes a save file from it.";
inline constexpr std::string_view kNoMemoryForFile =
    "There's not enough memory to restore that  file.  ABORTING";
inline constexpr std::string_view kNoMemoryForRecord =
    "NOT enough memory .... ABORTING";
inline constexpr std::string_view kReadFailed =
    "I/O error, is the file really a Saved file?     Operation Aborted.";
inline constexpr std::string_view kCloseFailed =
    "I/O error on file close.  ABORTING";
inline constexpr std::string_view kTooManySequences =
    "Too many sequences: at most 21 can be loaded.  ABORTING";

// Asks for a save file until one is accepted (or the answer is empty),
// then reads its records into `program.table`, keeping only those of kind
// N or P with a length of at least 1, in file order from slot 1, and keeps
// the file's identity in `program.save_file`. kLoaded with the file read
// and closed and `program.table.Count` records, possibly none; kStopped on
// a cancel and on every failure after the file was accepted, with the
// table's records still owned by the table.
LoadOutcome LoadSaveFile(store::Program& program, MemoryProbe& memory);
LoadOutcome LoadSaveFile(store::Program& program, MemoryProbe& memory,
                         FileOpener& files);

// Reads the next record of `file` into `record`: up to MaxReadBases
// characters into `Bases` (the rest of a longer sequence is read and
// dropped), `Length` set to the number kept, the name and the opaque fields
// and kind as stored. Neither filters nor lowers `Length`. False as soon as
// a read fails, and for a negative stored length; the later fields are then
// not read.
bool ReadSequenceRecord(ByteSource& file, store::SequenceRecord& record);

}  // namespace peltrix::savefile

#endif  // PELTRIX_SAVEFILE_SAVE_FILE_LOADER_H_
