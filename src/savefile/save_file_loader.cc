#include "savefile/save_file_loader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <span>

#include "savefile/save_file_format.h"
#include "text/console_answers.h"
#include "text/fields.h"
#include "text/program_stop.h"

namespace peltrix::savefile {
namespace {

using store::SequenceRecord;

// A new, empty record, or nullptr when the memory for it cannot be had.
std::unique_ptr<SequenceRecord> NewRecord() {
  return std::unique_ptr<SequenceRecord>(new (std::nothrow) SequenceRecord());
}

// Reads `count` bytes and drops them.
bool Discard(ByteSource& file, std::size_t count) {
  std::array<unsigned char, 4096> scratch;
  while (count > 0) {
    const std::size_t chunk = std::min(count, scratch.size());
    if (!file.Read(std::span(scratch.data(), chunk))) return false;
    count -= chunk;
  }
  return true;
}

bool ReadByte(ByteSource& file, unsigned char& byte) {
  return file.Read(std::span(&byte, 1));
}

// Asks for a file name until a file is opened and its first byte is a
// signature. Null when the answer is empty.
std::unique_ptr<ByteSource> AskForSaveFile(store::Program& program,
                                           FileOpener& files) {
  text::Console& console = program.console;
  for (;;) {
    text::WriteLine(console.screen, kFileNamePrompt);
    text::WriteText(console.screen, ">", 0);
    text::ClearToLineEnd(console.terminal);
    std::string name = text::ReadFileNameAnswer(console.input);
    if (name.empty()) return nullptr;

    std::unique_ptr<ByteSource> file;
    const OpenStatus status = files.Open(name, file);
    if (status != OpenStatus::kOpened || file == nullptr) {
      if (status == OpenStatus::kNotRegularFile) {
        // A directory, FIFO or device is no save file; the opener has
        // already let it go.
        text::WriteLine(console.screen, kNotASaveFile);
        text::WriteLineEnd(console.screen);
      } else {
        text::WriteLine(console.screen, kFileNotFound);
      }
      continue;
    }
    unsigned char signature = 0;
    const bool read = ReadByte(*file, signature);
    if (read && IsSignature(signature)) return file;
    text::WriteLine(console.screen, kNotASaveFile);
    text::WriteLineEnd(console.screen);
    // The alignment itself, named where its save file was meant.
    if (read && signature == '>')
      text::WriteLine(console.screen, kFastaFileHint);
    (void)file->Close();
  }
}

// Writes `message`, closes the file and gives kStopped. A read that failed
// because of the break key ends the program as the break key does.
LoadOutcome Abort(store::Program& program, ByteSource& file,
                  std::string_view message) {
  text::ActOnBreak(program.console.terminal);
  text::WriteLine(program.console.screen, message);
  (void)file.Close();
  return LoadOutcome::kStopped;
}

}  // namespace

OpenStatus PosixFileOpener::Open(const std::string& name,
                                 std::unique_ptr<ByteSource>& file) {
  auto source = std::make_unique<PosixFileSource>();
  const OpenStatus status = source->Open(name);
  if (status == OpenStatus::kOpened) file = std::move(source);
  return status;
}

bool ReadSequenceRecord(ByteSource& file, SequenceRecord& record) {
  std::array<unsigned char, kLengthFieldSize> length_field;
  if (!file.Read(length_field)) return false;
  const std::int16_t stored = DecodeInt16(length_field);
  // No save file holds a negative length; such bytes are not one.
  if (stored < 0) return false;

  const std::int16_t kept = std::min(stored, MaxReadBases);
  if (!file.Read(
          std::span(record.Bases.data(), static_cast<std::size_t>(kept))))
    return false;
  record.Length = kept;
  if (!Discard(file, static_cast<std::size_t>(stored - kept))) return false;

  std::array<unsigned char, kNameFieldSize> name_field;
  if (!file.Read(name_field)) return false;
  record.Name = DecodeName(name_field);

  return file.Read(record.OpaqueA) && file.Read(record.OpaqueB) &&
         ReadByte(file, record.Kind) && ReadByte(file, record.OpaqueC) &&
         ReadByte(file, record.OpaqueD);
}

LoadOutcome LoadSaveFile(store::Program& program, MemoryProbe& memory) {
  PosixFileOpener files;
  return LoadSaveFile(program, memory, files);
}

LoadOutcome LoadSaveFile(store::Program& program, MemoryProbe& memory,
                         FileOpener& files) {
  const std::unique_ptr<ByteSource> file = AskForSaveFile(program, files);
  if (file == nullptr) return LoadOutcome::kStopped;
  program.save_file = file->Identity();

  std::array<unsigned char, kCountFieldSize> count_field;
  if (!file->Read(count_field)) return Abort(program, *file, kReadFailed);
  const std::int16_t count = DecodeInt16(count_field);

  // Room for all but the last record; that one has its own check below.
  const auto all_but_one = static_cast<std::int16_t>(count > 0 ? count - 1 : 0);
  if (!EnoughMemory(all_but_one, memory))
    return Abort(program, *file, kNoMemoryForFile);

  store::SequenceTable& table = program.table;
  table.Release();
  for (int k = 1; k <= count; ++k) {
    if (!EnoughMemory(1, memory))
      return Abort(program, *file, kNoMemoryForRecord);
    std::unique_ptr<SequenceRecord> record = NewRecord();
    if (record == nullptr) return Abort(program, *file, kNoMemoryForRecord);
    if (!ReadSequenceRecord(*file, *record))
      return Abort(program, *file, kReadFailed);
    // An inherited quirk, kept on purpose: the last character stored for a
    // record is not part of its sequence. A record of L characters gives
    // L - 1 positions (17,999 at most); that character stays in `Bases`
    // just beyond `Length` and is never compared. Writers of these files
    // add one character behind each sequence for it.
    record->Length = static_cast<std::int16_t>(record->Length - 1);
    if (!IsAcceptedKind(record->Kind) || record->Length < 1) continue;
    // Records that the filter drops are still read past a full table.
    static_assert(MaxRecords == store::MaxSequences);
    if (table.Count == MaxRecords)
      return Abort(program, *file, kTooManySequences);
    table.slots[table.Count] = std::move(record);
    ++table.Count;
  }

  if (!file->Close()) {
    text::WriteLine(program.console.screen, kCloseFailed);
    return LoadOutcome::kStopped;
  }
  return LoadOutcome::kLoaded;
}

}  // namespace peltrix::savefile
