#include "terminal/typed_characters.h"

#include <climits>
#include <cstring>
#include <cwchar>

namespace peltrix::text {
namespace {

bool IsStandIn(wchar_t c) {
  return c >= kStrayByteBase && c <= kStrayByteBase + 0xFF;
}

}  // namespace

bool TypedCharacterDecoder::Next(wchar_t* c, bool at_end) {
  if (pending_.empty()) return false;
  // The state starts afresh because pending_ still holds an unfinished character's earlier bytes,
  // which are scanned again.
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t used =
      std::mbrtowc(&wide, pending_.data(), pending_.size(), &state);
  constexpr auto kIncomplete = static_cast<std::size_t>(-2);
  constexpr auto kInvalid = static_cast<std::size_t>(-1);
  if (used == kIncomplete && !at_end && pending_.size() < MB_LEN_MAX) {
    return false;
  }
  std::size_t taken = 0;
  if (used != kIncomplete && used != kInvalid && !IsStandIn(wide)) {
    const std::size_t length = used == 0 ? 1 : used;  // 0: the zero byte
    // Only a character that is written back as the very bytes typed.
    char back[MB_LEN_MAX];
    std::mbstate_t back_state{};
    if (std::wcrtomb(back, wide, &back_state) == length &&
        std::memcmp(back, pending_.data(), length) == 0) {
      taken = length;
    }
  }
  // Only one byte is given up, and the rest are tried again: in UTF-8, C3 41 gives U+DCC3, then
  // 'A'.
  if (taken == 0) {
    wide = static_cast<wchar_t>(kStrayByteBase +
                                static_cast<unsigned char>(pending_[0]));
    taken = 1;
  }
  pending_.erase(0, taken);
  *c = wide;
  return true;
}

std::wstring DecodeTypedBytes(std::string_view bytes) {
  TypedCharacterDecoder decoder;
  std::wstring characters;
  wchar_t c = 0;
  for (const char byte : bytes) {
    decoder.Add(static_cast<unsigned char>(byte));
    while (decoder.Next(&c)) characters += c;
  }
  while (decoder.Next(&c, true)) characters += c;
  return characters;
}

std::string EncodeTypedCharacters(std::wstring_view characters) {
  std::string bytes;
  std::mbstate_t state{};
  for (const wchar_t c : characters) {
    if (IsStandIn(c)) {
      bytes += static_cast<char>(c - kStrayByteBase);
      continue;
    }
    char encoded[MB_LEN_MAX];
    const std::size_t length = std::wcrtomb(encoded, c, &state);
    if (length == static_cast<std::size_t>(-1)) {
      // A failed wcrtomb leaves the state unspecified, so the next character needs a new one.
      state = std::mbstate_t{};
      continue;
    }
    bytes.append(encoded, length);
  }
  return bytes;
}

}  // namespace peltrix::text
