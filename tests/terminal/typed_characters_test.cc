/*
 * Checks that typed bytes survive the trip to wide characters and back, as whole strings and then
 * byte by byte through the decoder. Bytes that form no character become stray values, one for each
 * byte, so that encoding can restore the input exactly. The result depends on the LC_CTYPE of the
 * whole process, so each test holds a ScopedCharacterSet and asserts that it took effect before it
 * decodes.
 */
#include "terminal/typed_characters.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace peltrix::text {
namespace {

// LC_CTYPE set to `name` while it lives.
class ScopedCharacterSet {
 public:
  // The old name is copied into a string because the next setlocale call may overwrite the buffer
  // that this one returned.
  explicit ScopedCharacterSet(const char* name)
      : old_(std::setlocale(LC_CTYPE, nullptr)) {
    set_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~ScopedCharacterSet() { std::setlocale(LC_CTYPE, old_.c_str()); }
  // A copy would restore the old locale twice, perhaps in the middle of another scope.
  ScopedCharacterSet(const ScopedCharacterSet&) = delete;
  ScopedCharacterSet& operator=(const ScopedCharacterSet&) = delete;
  bool set() const { return set_; }

 private:
  std::string old_;
  bool set_ = false;
};

constexpr wchar_t Stray(unsigned char byte) {
  return static_cast<wchar_t>(kStrayByteBase + byte);
}

TEST(TypedCharacters, UnderUtf8EveryByteComesBackAsTyped) {
  const ScopedCharacterSet utf8("C.UTF-8");
  ASSERT_TRUE(utf8.set());
  struct Case {
    const char* what;
    std::string bytes;
    std::wstring characters;
  };
  const Case cases[] = {
      {"ASCII", "ab c", L"ab c"},
      {"characters of two, three and four bytes",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", L"\u00e9\u20ac\U0001f600"},
      {"a Latin-1 byte", "\xb0", {Stray(0xb0)}},
      {"a lead byte before a letter",
       "\xc3"
       "A",
       {Stray(0xc3), L'A'}},
      {"a character cut at the end",
       "a\xe2\x82",
       {L'a', Stray(0xe2), Stray(0x82)}},
      {"an encoded stand-in",
       "\xed\xb2\xb0",
       {Stray(0xed), Stray(0xb2), Stray(0xb0)}},
      {"an overlong form", "\xc0\xaf", {Stray(0xc0), Stray(0xaf)}},
      {"the zero byte", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring characters = DecodeTypedBytes(c.bytes);
    EXPECT_EQ(characters, c.characters);
    EXPECT_EQ(EncodeTypedCharacters(characters), c.bytes);
  }
}

TEST(TypedCharacters, EverySingleByteComesBackInEachCharacterSet) {
  for (const char* name : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(name);
    const ScopedCharacterSet set(name);
    ASSERT_TRUE(set.set());
    for (int byte = 0; byte < 256; ++byte) {
      // A single byte from 0x80 up is no full character in UTF-8, yet it must come out at once as
      // one stray and not be held back or lost.
      const std::string bytes(1, static_cast<char>(byte));
      const std::wstring characters = DecodeTypedBytes(bytes);
      EXPECT_EQ(characters.size(), 1u) << byte;
      EXPECT_EQ(EncodeTypedCharacters(characters), bytes) << byte;
    }
  }
}

TEST(TypedCharacters, TheDecoderWaitsForTheRestOfACharacter) {
  const ScopedCharacterSet utf8("C.UTF-8");
  ASSERT_TRUE(utf8.set());
  TypedCharacterDecoder decoder;
  wchar_t c = 0;
  decoder.Add(0xe2);
  EXPECT_FALSE(decoder.Next(&c));
  decoder.Add(0x82);
  EXPECT_FALSE(decoder.Next(&c));
  decoder.Add(0xac);
  ASSERT_TRUE(decoder.Next(&c));
  EXPECT_EQ(c, L'\u20ac');
  EXPECT_FALSE(decoder.Next(&c));
  // A byte that cannot go on the character lets both out.
  decoder.Add(0xc3);
  decoder.Add('x');
  ASSERT_TRUE(decoder.Next(&c));
  EXPECT_EQ(c, Stray(0xc3));
  ASSERT_TRUE(decoder.Next(&c));
  EXPECT_EQ(c, L'x');
  // Clear must drop the held 0xc3: even with true as its second argument, Next then finds nothing
  // to give.
  decoder.Add(0xc3);
  decoder.Clear();
  EXPECT_FALSE(decoder.Next(&c, true));
}

}  // namespace
}  // namespace peltrix::text
