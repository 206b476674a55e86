#include "support/save_file_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace peltrix::testing {
namespace {

void AppendInt16(std::string& bytes, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  bytes += static_cast<char>(bits & 0xFF);
  bytes += static_cast<char>(bits >> 8);
}

template <std::size_t N>
void AppendBytes(std::string& bytes, const std::array<unsigned char, N>& a) {
  bytes.append(reinterpret_cast<const char*>(a.data()), N);
}

}  // namespace

std::string RecordBytes(const SaveRecord& record) {
  std::string bytes;
  AppendInt16(bytes, record.stored_length.value_or(
                         static_cast<std::int16_t>(record.bases.size())));
  bytes += record.bases;
  bytes +=
      static_cast<char>(record.name_length.value_or(static_cast<unsigned char>(
          std::min<std::size_t>(record.name.size(), 255))));
  std::string name = record.name.substr(0, 64);
  name.resize(64, '\0');
  bytes += name;
  AppendBytes(bytes, record.opaque_a);
  AppendBytes(bytes, record.opaque_b);
  bytes += static_cast<char>(record.kind);
  bytes += static_cast<char>(record.opaque_c);
  bytes += static_cast<char>(record.opaque_d);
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
  trailing_.append(bytes);
  return *this;
}

SaveFileBuilder& SaveFileBuilder::TruncateAt(std::size_t size) {
  size_ = size;
  return *this;
}

std::size_t SaveFileBuilder::RecordOffset(int number) const {
  std::size_t offset = 3;
  for (int k = 1; k < number && k <= static_cast<int>(records_.size()); ++k)
    offset += RecordBytes(records_[k - 1]).size();
  return offset;
}

std::string SaveFileBuilder::Bytes() const {
  std::string bytes(1, static_cast<char>(signature_));
  AppendInt16(bytes,
              count_.value_or(static_cast<std::int16_t>(records_.size())));
  for (const SaveRecord& record : records_) bytes += RecordBytes(record);
  bytes += trailing_;
  if (size_ && *size_ < bytes.size()) bytes.resize(*size_);
  return bytes;
}

bool SaveFileBuilder::WriteTo(const std::string& path) const {
  const std::string bytes = Bytes();
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    ok = wrote > 0;
    if (ok) done += static_cast<std::size_t>(wrote);
  }
  return ::close(fd) == 0 && ok;
}

FixtureDir::FixtureDir() {
  std::error_code error;
  std::string pattern =
      (std::filesystem::temp_directory_path(error) / "peltrix-XXXXXX").string();
  if (error) pattern = "/tmp/peltrix-XXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

FixtureDir::~FixtureDir() {
  if (path_.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::string FixtureDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

}  // namespace peltrix::testing
