#ifndef PELTRIX_SAVEFILE_SAVE_FILE_FORMAT_H_
#define PELTRIX_SAVEFILE_SAVE_FILE_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The layout of an alignment editor's save file: a signature byte, a signed
// 16-bit little-endian record count, then the records. A record is a signed
// 16-bit stored length L, L sequence characters, a 65-byte name field (a
// length byte and 64 characters), two 6-byte opaque fields, the kind byte
// and two 1-byte opaque fields: 82 + L bytes in all.
namespace peltrix::savefile {

inline constexpr std::array<unsigned char, 2> SignatureBytes = {0xFD, 0xFE};
inline constexpr std::array<unsigned char, 2> AcceptedKinds = {'N', 'P'};
// Characters of a record that are kept; the rest of a longer one is read
// and dropped.
inline constexpr std::int16_t MaxReadBases = 18000;
// What the memory check counts for each record.
inline constexpr std::uint64_t RecordSize = 18582;

inline constexpr std::size_t kCountFieldSize = 2;
inline constexpr std::size_t kLengthFieldSize = 2;
inline constexpr std::size_t kNameFieldSize = 65;
inline constexpr std::size_t kNameCharacters = 64;
inline constexpr std::size_t kOpaqueFieldSize = 6;
// Every byte of a record except its sequence characters.
inline constexpr std::size_t kRecordFixedBytes = 82;

// True for 0xFD and 0xFE.
bool IsSignature(unsigned char byte);

// True for the upper-case letters N and P only.
bool IsAcceptedKind(unsigned char kind);

// The signed value of a 16-bit little-endian field.
std::int16_t DecodeInt16(std::span<const unsigned char, 2> field);

// The name held in a name field: the first m of its 64 characters, where m
// is the length byte; a length byte above 64 gives all 64.
std::string DecodeName(std::span<const unsigned char, kNameFieldSize> field);

}  // namespace peltrix::savefile

#endif  // PELTRIX_SAVEFILE_SAVE_FILE_FORMAT_H_
