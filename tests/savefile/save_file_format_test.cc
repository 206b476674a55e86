/*
 * Pins down the bytes of a save file from both sides, with decoders and encoders working on plain
 * buffers and no file involved. Numbers take two bytes with the low one first, a name is a length
 * byte followed by 64 characters, and a header is a signature byte followed by the record count.
 * Encoded results are compared with literal bytes as well as decoded again, since a mistake shared
 * by both directions would cancel out in a round trip. The two predicates are tried on all 256
 * byte values.
 */
#include "savefile/save_file_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace peltrix::savefile {
namespace {

TEST(DecodeInt16, LowByteFirstAndSigned) {
  struct Case {
    unsigned char low, high;
    std::int16_t value;
  };
  // For example 0x50, 0x46 is 70 * 256 + 80 = 18000, and a high byte from 0x80 up makes the value
  // negative.
  const Case cases[] = {
      {0x00, 0x00, 0},      {0x01, 0x00, 1},     {0x00, 0x01, 256},
      {0x50, 0x46, 18000},  {0x51, 0x46, 18001}, {0xFF, 0x7F, 32767},
      {0x00, 0x80, -32768}, {0xFF, 0xFF, -1},    {0x34, 0x12, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << int{c.low} << " " << int{c.high});
    const std::array<unsigned char, 2> field = {c.low, c.high};
    EXPECT_EQ(DecodeInt16(field), c.value);
  }
}

TEST(DecodeName, LengthByteChoosesTheCharacters) {
  std::array<unsigned char, kNameFieldSize> field{};
  for (std::size_t i = 1; i < field.size(); ++i)
    field[i] = static_cast<unsigned char>('!' + (i - 1));
  // Starts one byte in, behind the length byte. The 64 characters all differ, so a shifted or
  // shortened name cannot pass for the right one.
  const std::string all(reinterpret_cast<const char*>(field.data() + 1), 64);
  struct Case {
    unsigned char length;
    std::string name;
  };
  const Case cases[] = {
      {0, ""},
      {1, "!"},
      {5, all.substr(0, 5)},
      {63, all.substr(0, 63)},
      {64, all},
      {65, all},
      {200, all},
      {255, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.length});
    field[0] = c.length;
    EXPECT_EQ(DecodeName(field), c.name);
  }
}

TEST(DecodeName, KeepsEveryByteValue) {
  std::array<unsigned char, kNameFieldSize> field{};
  field[0] = 4;
  field[1] = 0x00;
  field[2] = 0xFF;
  field[3] = ' ';
  field[4] = 0x80;
  // The explicit size keeps the leading NUL, at which the literal would otherwise end.
  EXPECT_EQ(DecodeName(field), std::string("\x00\xFF \x80", 4));
}

TEST(EncodeInt16, DecodesBackToEveryValue) {
  // Counts in int: an int16 counter could not get past 32767, and the loop would not end.
  for (int value = -32768; value <= 32767; ++value) {
    std::string bytes;
    EncodeInt16(static_cast<std::int16_t>(value), bytes);
    ASSERT_EQ(bytes.size(), kLengthFieldSize);
    const std::array<unsigned char, 2> field = {
        static_cast<unsigned char>(bytes[0]),
        static_cast<unsigned char>(bytes[1])};
    ASSERT_EQ(DecodeInt16(field), value);
  }
}

TEST(EncodeRecord, FieldsInTheirPlaces) {
  RecordFields fields;
  // 300 is 0x012C and goes out as 2C 01, although four characters follow: the encoder writes the
  // length it is given.
  fields.stored_length = 300;  // claims more than it holds
  fields.characters = "ACGT";
  // Written as 0x46 as it stands, while the name is cut to the 64 characters of its field.
  fields.name_length = 70;
  const std::string name = std::string(64, 'n') + "cut";
  fields.name = name;
  fields.opaque_a = {1, 2, 3, 4, 5, 6};
  fields.opaque_b = {7, 8, 9, 10, 11, 12};
  fields.kind = 'P';
  fields.opaque_c = 13;
  fields.opaque_d = 14;
  // The "x" must survive in front, which shows that the record is appended to the string.
  std::string bytes = "x";
  EncodeRecord(fields, bytes);

  const std::string expected = std::string(
                                   "x\x2C\x01"
                                   "ACGT"
                                   "\x46") +
                               std::string(64, 'n') +
                               "\x01\x02\x03\x04\x05\x06\x07\x08\x09"
                               "\x0A\x0B\x0CP\x0D\x0E";
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes.size(), 1 + kRecordFixedBytes + 4);

  fields.name = "ab";
  fields.name_length = 2;
  bytes.clear();
  EncodeRecord(fields, bytes);
  std::array<unsigned char, kNameFieldSize> field{};
  // Skips the two length bytes and the four characters, which are still set from above.
  std::copy_n(bytes.begin() + 6, kNameFieldSize, field.begin());
  EXPECT_EQ(DecodeName(field), "ab");
  // The name's two characters end at offset 9; the other 62 places are filled with zeros.
  EXPECT_EQ(bytes.substr(9, 62), std::string(62, '\0'));
}

TEST(EncodeHeader, SignatureThenCount) {
  std::string bytes;
  EncodeHeader(kWrittenSignature, 21, bytes);
  // 21 is 0x15. The size 3 keeps the high byte of the count, a NUL.
  EXPECT_EQ(bytes, std::string("\xFD\x15\x00", 3));
}

TEST(IsSignature, OnlyTheTwoSignatureBytes) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(IsSignature(static_cast<unsigned char>(byte)),
              byte == 0xFD || byte == 0xFE);
  }
}

TEST(IsAcceptedKind, OnlyUpperCaseNAndP) {
  for (int kind = 0; kind < 256; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(IsAcceptedKind(static_cast<unsigned char>(kind)),
              kind == 'N' || kind == 'P');
  }
}

}  // namespace
}  // namespace peltrix::savefile
