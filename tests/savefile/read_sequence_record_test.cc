/*
 * Feeds byte strings held in memory to ReadSequenceRecord and checks the record and the position
 * it leaves behind. A record with L stored characters takes 82 + L bytes: two for the length, the
 * characters, 65 for the name field and 15 for the rest. The position matters as much as the
 * fields, because records follow each other without separators and a wrong count would shift every
 * later one. The last tests cut the input or make reads fail and expect false each time.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "savefile/byte_source.h"
#include "savefile/save_file_loader.h"
#include "store/sequence_table.h"
#include "support/save_file_builder.h"

namespace peltrix::savefile {
namespace {

using peltrix::testing::RecordBytes;
using peltrix::testing::SaveRecord;
using store::SequenceRecord;

// Appends whole units until the count is reached, then cuts to size: "ACGT" with 7 gives
// "ACGTACG". The unit must not be empty unless the count is 0, or the loop would not end.
std::string Repeat(std::string_view unit, std::size_t count) {
  std::string text;
  while (text.size() < count) text += unit;
  text.resize(count);
  return text;
}

// Takes the raw characters without looking at Length, so the caller must keep `count` within
// Bases.
std::string BasesOf(const SequenceRecord& record, std::size_t count) {
  return std::string(reinterpret_cast<const char*>(record.Bases.data()), count);
}

TEST(ReadSequenceRecord, TakesEveryFieldFromItsOffset) {
  // The explicit size 5 keeps the NUL, which would otherwise end the string. The literal is split
  // because a hex escape swallows every hex digit after it, and "A" and "C" are hex digits.
  std::string bytes(
      "\x03\x00"
      "ACG",
      5);
  bytes += '\x02';
  // Two characters count as the name, as the byte before says; the 62 fillers complete the field
  // of 64 and must not reach Name.
  bytes += "hi" + std::string(62, 'z');
  bytes += "\x01\x02\x03\x04\x05\x06";
  bytes += "\x07\x08\x09\x0A\x0B\x0C";
  bytes += "P\xAA\xBB";
  bytes += "next";
  // 82 fixed bytes, three characters and the four of "next", which must stay unread: the position
  // ends at 85.
  ASSERT_EQ(bytes.size(), 82u + 3u + 4u);

  MemorySource file(bytes);
  auto record = std::make_unique<SequenceRecord>();
  ASSERT_TRUE(ReadSequenceRecord(file, *record));
  EXPECT_EQ(record->Length, 3);
  EXPECT_EQ(BasesOf(*record, 3), "ACG");
  EXPECT_EQ(record->Name, "hi");
  EXPECT_EQ(record->OpaqueA, (std::array<unsigned char, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(record->OpaqueB,
            (std::array<unsigned char, 6>{7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(record->Kind, 'P');
  EXPECT_EQ(record->OpaqueC, 0xAA);
  EXPECT_EQ(record->OpaqueD, 0xBB);
  EXPECT_EQ(file.position(), 85u);
}

TEST(ReadSequenceRecord, KeepsAtMost18000AndReadsPastTheRest) {
  struct Case {
    std::int16_t stored;
    std::int16_t length;
  };
  // The boundary is 18000: with 25000 stored, 18000 are kept and 7000 are read past, and the
  // position is still 82 + 25000.
  const Case cases[] = {{0, 0},         {1, 1},         {500, 500},
                        {17999, 17999}, {18000, 18000}, {18001, 18000},
                        {25000, 18000}, {32767, 18000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SaveRecord saved;
    saved.bases = Repeat("ACGTTGCA", static_cast<std::size_t>(c.stored));
    saved.name = "under test";
    std::string bytes = RecordBytes(saved);
    SaveRecord next;
    next.name = "after";
    bytes += RecordBytes(next);

    MemorySource file(bytes);
    auto record = std::make_unique<SequenceRecord>();
    ASSERT_TRUE(ReadSequenceRecord(file, *record));
    EXPECT_EQ(record->Length, c.length);
    EXPECT_EQ(BasesOf(*record, static_cast<std::size_t>(c.length)),
              saved.bases.substr(0, static_cast<std::size_t>(c.length)));
    EXPECT_EQ(record->Name, "under test");
    EXPECT_EQ(file.position(), 82u + static_cast<std::size_t>(c.stored));
    // The following record starts right behind the dropped characters.
    ASSERT_TRUE(ReadSequenceRecord(file, *record));
    // The same object is filled twice, so a leftover "under test" would show here.
    EXPECT_EQ(record->Name, "after");
  }
}

TEST(ReadSequenceRecord, NegativeStoredLengthFails) {
  // -32768 is included because its negation does not fit into 16 bits.
  const std::int16_t negative[] = {-1, -2, -18000, -32768};
  for (const std::int16_t stored : negative) {
    SCOPED_TRACE(stored);
    SaveRecord saved;
    saved.stored_length = stored;
    MemorySource file(RecordBytes(saved));
    auto record = std::make_unique<SequenceRecord>();
    EXPECT_FALSE(ReadSequenceRecord(file, *record));
    // Nothing after the length field is taken.
    EXPECT_EQ(file.position(), 2u);
  }
}

TEST(ReadSequenceRecord, NameLengthByteChoosesTheName) {
  const std::string long_name = Repeat("0123456789", 70);
  struct Case {
    unsigned char length_byte;
    std::string name;
  };
  // The field has room for 64 of the 70 characters, so length bytes 65 and 200 both yield those
  // 64.
  const Case cases[] = {
      {0, ""},
      {10, long_name.substr(0, 10)},
      {64, long_name.substr(0, 64)},
      {65, long_name.substr(0, 64)},
      {200, long_name.substr(0, 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.length_byte});
    SaveRecord saved;
    saved.name = long_name;
    saved.name_length = c.length_byte;
    MemorySource file(RecordBytes(saved));
    auto record = std::make_unique<SequenceRecord>();
    ASSERT_TRUE(ReadSequenceRecord(file, *record));
    EXPECT_EQ(record->Name, c.name);
  }
}

TEST(ReadSequenceRecord, EveryCutFails) {
  for (const std::size_t stored : {std::size_t{0}, std::size_t{7}}) {
    SaveRecord saved;
    saved.bases = Repeat("ACGT", stored);
    const std::string bytes = RecordBytes(saved);
    // Every shorter size is tried: with 7 characters the record has 89 bytes, so the cuts run from
    // 0 to 88.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      SCOPED_TRACE(::testing::Message() << stored << " cut to " << size);
      MemorySource file(bytes.substr(0, size));
      auto record = std::make_unique<SequenceRecord>();
      EXPECT_FALSE(ReadSequenceRecord(file, *record));
    }
  }
}

TEST(ReadSequenceRecord, CutInsideTheDroppedCharactersFails) {
  SaveRecord saved;
  saved.bases = Repeat("ACGT", 25000);
  const std::string bytes = RecordBytes(saved);
  // All of these sizes contain the 18000 characters that are kept, so the failure has to come from
  // reading past the rest. The first ends right where keeping stops, the last is one character
  // short.
  for (const std::size_t size :
       {std::size_t{2 + 18000}, std::size_t{2 + 18001}, std::size_t{2 + 20000},
        std::size_t{2 + 24999}}) {
    SCOPED_TRACE(size);
    MemorySource file(bytes.substr(0, size));
    auto record = std::make_unique<SequenceRecord>();
    EXPECT_FALSE(ReadSequenceRecord(file, *record));
  }
}

TEST(ReadSequenceRecord, ReadFailureOnDemandFails) {
  SaveRecord saved;
  const std::string bytes = RecordBytes(saved);
  // The last offset makes a single byte unreadable: a record complete but for its final byte still
  // counts as failed.
  for (const std::size_t offset :
       {std::size_t{0}, std::size_t{5}, bytes.size() - 1}) {
    SCOPED_TRACE(offset);
    MemorySource file(bytes);
    file.FailReadsFrom(offset);
    auto record = std::make_unique<SequenceRecord>();
    EXPECT_FALSE(ReadSequenceRecord(file, *record));
  }
}

}  // namespace
}  // namespace peltrix::savefile
