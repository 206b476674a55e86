#ifndef PELTRIX_SAVEFILE_SAVE_FILE_FORMAT_H_
#define PELTRIX_SAVEFILE_SAVE_FILE_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The layout of an alignment editor's save file: a signature byte, a signed
// 16-bit little-endian record count, then the records. A record is a signed
// 16-bit stored length L, L sequence characters, a 65-byte name field (a
// length byte and 64 characters), two 6-byte opaque fields, the kind byte
// and two 1-byte opaque fields: 82 + L bytes in all. The loader reads this
// layout and peltrix-pack writes it with the encoders below; the tests build
// broken files with them.
namespace peltrix::savefile {

inline constexpr std::array<unsigned char, 2> SignatureBytes = {0xFD, 0xFE};
inline constexpr std::array<unsigned char, 2> AcceptedKinds = {'N', 'P'};
// Characters of a record that are kept; the rest of a longer one is read
// and dropped.
inline constexpr std::int16_t MaxReadBases = 18000;
// The program compares one position less than a record stores: the last
// stored character of each record is never compared.
inline constexpr std::size_t MaxComparedPositions = MaxReadBases - 1;
// Records past this many that the loader keeps are refused.
inline constexpr int MaxRecords = 21;
// What the memory check counts for each record.
inline constexpr std::uint64_t RecordSize = 18582;

inline constexpr std::size_t kCountFieldSize = 2;
inline constexpr std::size_t kLengthFieldSize = 2;
inline constexpr std::size_t kNameFieldSize = 65;
inline constexpr std::size_t kNameCharacters = 64;
inline constexpr std::size_t kOpaqueFieldSize = 6;
// Every byte of a record except its sequence characters.
inline constexpr std::size_t kRecordFixedBytes = 82;
static_assert(kLengthFieldSize + kNameFieldSize + 2 * kOpaqueFieldSize + 3 ==
              kRecordFixedBytes);

// The signature byte that writers put first.
inline constexpr unsigned char kWrittenSignature = SignatureBytes[0];

// True for 0xFD and 0xFE.
bool IsSignature(unsigned char byte);

// True for the upper-case letters N and P only.
bool IsAcceptedKind(unsigned char kind);

// The signed value of a 16-bit little-endian field.
std::int16_t DecodeInt16(std::span<const unsigned char, 2> field);

// The name held in a name field: the first m of its 64 characters, where m
// is the length byte; a length byte above 64 gives all 64.
std::string DecodeName(std::span<const unsigned char, kNameFieldSize> field);

// Appends the 16-bit little-endian field of `value`.
void EncodeInt16(std::int16_t value, std::string& out);

// Appends the file's header: the signature byte and the record count.
void EncodeHeader(unsigned char signature, std::int16_t count,
                  std::string& out);

// The fields of one record as they are written. The stored length and the
// length byte of the name are written as given, so that a record may claim
// what it does not hold; of `name` the first 64 bytes are written, padded
// with zero bytes.
struct RecordFields {
  std::int16_t stored_length = 0;
  std::string_view characters;
  unsigned char name_length = 0;
  std::string_view name;
  std::array<unsigned char, kOpaqueFieldSize> opaque_a{};
  std::array<unsigned char, kOpaqueFieldSize> opaque_b{};
  unsigned char kind = 'N';
  unsigned char opaque_c = 0;
  unsigned char opaque_d = 0;
};

// Appends the bytes of one record.
void EncodeRecord(const RecordFields& record, std::string& out);

}  // namespace peltrix::savefile

#endif  // PELTRIX_SAVEFILE_SAVE_FILE_FORMAT_H_
