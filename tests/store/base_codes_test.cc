#include "store/base_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peltrix::store {
namespace {

std::vector<int> Translate(const std::string& bases, unsigned char gap) {
  SequenceRecord record;
  record.Length = static_cast<std::int16_t>(bases.size());
  for (std::size_t i = 0; i < bases.size(); ++i)
    record.Bases[i] = static_cast<unsigned char>(bases[i]);
  // A byte beyond the sequence must stay untouched.
  record.Bases[bases.size()] = 'a';
  TranslateBases(record, gap);
  EXPECT_EQ(record.Bases[bases.size()], 'a');
  return {record.Bases.begin(), record.Bases.begin() + bases.size()};
}

TEST(TranslateBases, CodesEachByteByItsClass) {
  struct Case {
    std::string bases;
    unsigned char gap;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"acgtu", '-', {3, 2, 4, 1, 6}},
      {"TCAGU", '-', {1, 2, 3, 4, 6}},
      {"-.~", '-', {5, 6, 6}},
      // A letter gap matches both cases.
      {"nNaA", 'N', {5, 5, 3, 3}},
      // A base letter as gap character stays a base.
      {"T-t", 'T', {1, 6, 1}},
      {"aA-", 'A', {3, 3, 6}},
      // Bytes above 127 are not folded; one equal to the gap is a gap.
      {"\xe9\xc9", static_cast<unsigned char>('\xe9'), {5, 6}},
      {" x", ' ', {5, 6}},
      {"g", '-', {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bases);
    EXPECT_EQ(Translate(c.bases, c.gap), c.codes);
  }
}

TEST(BaseCodeTable, GivesCodeOfForEveryByteAndGap) {
  for (int gap = 0; gap < 256; ++gap) {
    const BaseCodeTable table(static_cast<unsigned char>(gap));
    // Every byte, and a few more for the part after the last whole block.
    std::vector<unsigned char> bases(256 + 11);
    for (std::size_t k = 0; k < bases.size(); ++k) {
      bases[k] = static_cast<unsigned char>(k * 7 % 256);
    }
    for (int byte = 0; byte < 256; ++byte) {
      ASSERT_EQ(table[static_cast<unsigned char>(byte)],
                CodeOf(static_cast<unsigned char>(byte),
                       static_cast<unsigned char>(gap)))
          << "gap " << gap << " byte " << byte;
    }
    // The span form, block by block and through the kept table, which
    // follows a change of gap character.
    const std::vector<unsigned char> original = bases;
    TranslateBases(bases, static_cast<unsigned char>(gap));
    for (std::size_t k = 0; k < bases.size(); ++k) {
      ASSERT_EQ(bases[k], table[original[k]])
          << "gap " << gap << " byte " << int{original[k]};
    }
  }
}

TEST(TranslateBases, EveryBlockWidthGivesTheTablesCodes) {
  // Every byte in every lane of the 32- and 16-byte blocks and in the part
  // after them, for every gap character, by both forms.
  for (int gap = 0; gap < 256; ++gap) {
    const auto gap_byte = static_cast<unsigned char>(gap);
    const BaseCodeTable table(gap_byte);
    for (const std::size_t length : {0u, 1u, 15u, 16u, 31u, 33u, 48u, 63u}) {
      for (std::size_t shift = 0; shift < 32; ++shift) {
        std::vector<unsigned char> bases(256 + length);
        for (std::size_t k = 0; k < bases.size(); ++k) {
          bases[k] = static_cast<unsigned char>((k + shift) * 7 % 256);
        }
        std::vector<unsigned char> expected = bases;
        for (unsigned char& byte : expected) byte = table[byte];
        std::vector<unsigned char> wide = bases;
        TranslateBases(wide, gap_byte);
        TranslateBasesNarrow(bases, gap_byte);
        ASSERT_EQ(wide, expected) << "gap " << gap << " length " << length;
        ASSERT_EQ(bases, expected) << "gap " << gap << " length " << length;
      }
    }
  }
}

TEST(TranslateBases, LeavesPositionsBeyondLengthAlone) {
  SequenceRecord record;
  record.Length = 1;
  record.Bases[0] = 'c';
  record.Bases[1] = 'c';
  TranslateBases(record, '-');
  EXPECT_EQ(record.Bases[0], C);
  EXPECT_EQ(record.Bases[1], 'c');
}

}  // namespace
}  // namespace peltrix::store
