#ifndef PELTRIX_TESTS_SUPPORT_SAVE_FILE_BUILDER_H_
#define PELTRIX_TESTS_SUPPORT_SAVE_FILE_BUILDER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "savefile/save_file_format.h"

namespace peltrix::testing {

// One record as it is written: its stored length is `bases.size()` unless
// `stored_length` says otherwise (then the bases are written as they are,
// whatever the length field claims). The name field holds the first 64
// bytes of `name`, padded with NUL bytes, behind a length byte of
// `name.size()` (at most 255) or `name_length`.
struct SaveRecord {
  std::string name = "seq";
  std::string bases = "ACGTACGT";
  unsigned char kind = 'N';
  std::optional<std::int16_t> stored_length;
  std::optional<unsigned char> name_length;
  std::array<unsigned char, 6> opaque_a{};
  std::array<unsigned char, 6> opaque_b{};
  unsigned char opaque_c = 0;
  unsigned char opaque_d = 0;
};

// Writes save files for fixtures, valid and broken, with the encoders of
// savefile/save_file_format.h:
//   SaveFileBuilder().Add("one", "ACGT").Add("two", "ACGA").Bytes()
// The record count is the number of records added unless Count sets it.
class SaveFileBuilder {
 public:
  SaveFileBuilder& Signature(unsigned char byte);
  SaveFileBuilder& Count(std::int16_t count);
  SaveFileBuilder& Add(SaveRecord record);
  SaveFileBuilder& Add(std::string name, std::string bases,
                       unsigned char kind = 'N');
  // Bytes written after the last record.
  SaveFileBuilder& Trailing(std::string_view bytes);
  // Cuts the file to its first `size` bytes.
  SaveFileBuilder& TruncateAt(std::size_t size);

  // The offset of the first byte of record `number` (from 1); for the
  // number after the last record, the offset just past it.
  std::size_t RecordOffset(int number) const;

  std::string Bytes() const;
  // Writes Bytes() to a new or emptied file; false on any failure.
  bool WriteTo(const std::string& path) const;

 private:
  unsigned char signature_ = savefile::kWrittenSignature;
  std::optional<std::int16_t> count_;
  std::vector<SaveRecord> records_;
  std::string trailing_;
  std::optional<std::size_t> size_;
};

// The bytes of one record alone.
std::string RecordBytes(const SaveRecord& record);

}  // namespace peltrix::testing

#endif  // PELTRIX_TESTS_SUPPORT_SAVE_FILE_BUILDER_H_
