#ifndef PELTRIX_STORE_SEQUENCE_TABLE_H_
#define PELTRIX_STORE_SEQUENCE_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "text/call_site.h"

namespace peltrix::store {

inline constexpr int MaxSequences = 21;
inline constexpr std::size_t kBasesCapacity = 18500;
inline constexpr std::size_t kNameCapacity = 64;

// One loaded sequence. `Bases[0]` holds position 1: positions 1 to `Length`
// belong to the sequence (characters after loading, base codes after
// translation); nothing beyond `Length` is ever read, not even the last
// character the file stored for the record (see the loader). The fields
// keep their documented PascalCase names; `slots` of the table below is
// ours.
struct SequenceRecord {
  std::int16_t Length = 0;
  std::array<unsigned char, kBasesCapacity> Bases{};
  std::string Name;  // at most 64 bytes, as stored
  std::array<unsigned char, 6> OpaqueA{};
  std::array<unsigned char, 6> OpaqueB{};
  unsigned char Kind = 0;
  unsigned char OpaqueC = 0;
  unsigned char OpaqueD = 0;
};

// The loaded sequences, slots 1 to `Count` filled in save-file order with no
// hole. The table owns its records.
struct SequenceTable {
  std::array<std::unique_ptr<SequenceRecord>, MaxSequences> slots;
  std::uint16_t Count = 0;

  // Slot `number`, 1 to MaxSequences.
  SequenceRecord& Sequence(int number) { return *slots[number - 1]; }
  const SequenceRecord& Sequence(int number) const {
    return *slots[number - 1];
  }
  // Releases the records of slots 1 to `Count`.
  void Release();
};

// `name` as it is written to the screen and to every file: each control
// byte (0x00 to 0x1F and 0x7F) becomes '?', so that a name can neither break
// a file's lines nor send control sequences to a terminal; every other byte
// is kept as stored.
std::string PrintableName(std::string_view name);

// Writes `name` as PrintableName gives it, right-aligned in `width`, to the
// field sink `out` (text/field_sink.h): every layout writes its names
// through this.
template <typename Sink>
void WriteName(Sink& out, std::string_view name, int width,
               text::CallSite where = text::CallSite::Here()) {
  out.Text(PrintableName(name), width, where);
}

}  // namespace peltrix::store

#endif  // PELTRIX_STORE_SEQUENCE_TABLE_H_
