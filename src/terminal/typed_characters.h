#ifndef PELTRIX_TERMINAL_TYPED_CHARACTERS_H_
#define PELTRIX_TERMINAL_TYPED_CHARACTERS_H_

#include <string>
#include <string_view>

namespace peltrix::text {

// The line editor works on the characters of the locale's encoding (the
// current LC_CTYPE); these turn typed bytes into such characters and back
// without changing a byte. A byte that is no part of a character, or of
// one whose encoding differs from the bytes typed, stands for itself as
// kStrayByteBase + byte (U+DC00 to U+DCFF, which no encoding gives) and
// goes back to that byte.
inline constexpr wchar_t kStrayByteBase = 0xDC00;

// Decodes typed bytes as they come.
class TypedCharacterDecoder {
 public:
  void Add(unsigned char byte) { pending_ += static_cast<char>(byte); }
  // Takes the next character from the bytes added: false while they may
  // still be the start of one. With `at_end` no more bytes follow, so the
  // bytes of an unfinished character come out one by one.
  bool Next(wchar_t* c, bool at_end = false);
  // Forgets the bytes not yet taken.
  void Clear() { pending_.clear(); }

 private:
  std::string pending_;
};

// The characters of `bytes`, all of them.
std::wstring DecodeTypedBytes(std::string_view bytes);

// The bytes of `characters`: each in the locale's encoding, a stray byte's
// stand-in as that byte. A character the encoding cannot write (none that
// decoding gave) is left out.
std::string EncodeTypedCharacters(std::wstring_view characters);

}  // namespace peltrix::text

#endif  // PELTRIX_TERMINAL_TYPED_CHARACTERS_H_
