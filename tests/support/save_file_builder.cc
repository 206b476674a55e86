/*
 * Builds the bytes of save files for tests, including ones whose length fields or counts disagree
 * with their contents. The setters store their values and return the builder for chaining; nothing
 * is encoded until Bytes, WriteTo or RecordOffset is called. Bytes puts the header first, then the
 * records through RecordBytes, then the trailing bytes, and cuts the result last.
 */
#include "support/save_file_builder.h"

#include <algorithm>
#include <utility>

#include "savefile/save_file_format.h"
#include "support/temp_dir.h"

namespace peltrix::testing {
std::string RecordBytes(const SaveRecord& record) {
  savefile::RecordFields fields;
  // The field is 16 bits wide: 40000 bases without an override are stored as -25536.
  fields.stored_length = record.stored_length.value_or(
      static_cast<std::int16_t>(record.bases.size()));
  fields.characters = record.bases;
  // A name of 300 bytes gives 255 here; without the limit the cast would wrap to 44.
  fields.name_length = record.name_length.value_or(static_cast<unsigned char>(
      std::min<std::size_t>(record.name.size(), 255)));
  fields.name = record.name;
  fields.opaque_a = record.opaque_a;
  fields.opaque_b = record.opaque_b;
  fields.kind = record.kind;
  fields.opaque_c = record.opaque_c;
  fields.opaque_d = record.opaque_d;
  std::string bytes;
  savefile::EncodeRecord(fields, bytes);
  return bytes;
}

SaveFileBuilder& SaveFileBuilder::Signature(unsigned char byte) {
  signature_ = byte;
  return *this;
}

SaveFileBuilder& SaveFileBuilder::Count(std::int16_t count) {
  count_ = count;
  return *this;
}

SaveFileBuilder& SaveFileBuilder::Add(SaveRecord record) {
  records_.push_back(std::move(record));
  return *this;
}

SaveFileBuilder& SaveFileBuilder::Add(std::string name, std::string bases,
                                      unsigned char kind) {
  SaveRecord record;
  record.name = std::move(name);
  record.bases = std::move(bases);
  record.kind = kind;
  return Add(std::move(record));
}

SaveFileBuilder& SaveFileBuilder::Trailing(std::string_view bytes) {
  // Repeated calls add up, whereas a repeated Signature, Count or TruncateAt replaces the earlier
  // value.
  trailing_.append(bytes);
  return *this;
}

SaveFileBuilder& SaveFileBuilder::TruncateAt(std::size_t size) {
  size_ = size;
  return *this;
}

std::size_t SaveFileBuilder::RecordOffset(int number) const {
  std::size_t offset = 1 + savefile::kCountFieldSize;
  // Encodes the earlier records to learn their sizes. Number 3 adds records 1 and 2, and a number
  // past the end stops after the last record. TruncateAt has no effect on the result.
  for (int k = 1; k < number && k <= static_cast<int>(records_.size()); ++k)
    offset += RecordBytes(records_[k - 1]).size();
  return offset;
}

std::string SaveFileBuilder::Bytes() const {
  std::string bytes;
  savefile::EncodeHeader(
      signature_, count_.value_or(static_cast<std::int16_t>(records_.size())),
      bytes);
  for (const SaveRecord& record : records_) bytes += RecordBytes(record);
  bytes += trailing_;
  // Only shortens: a limit of 100 leaves a file of 30 bytes as it is.
  if (size_ && *size_ < bytes.size()) bytes.resize(*size_);
  return bytes;
}

bool SaveFileBuilder::WriteTo(const std::string& path) const {
  return WriteFileBytes(path, Bytes());
}

}  // namespace peltrix::testing
