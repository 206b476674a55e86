/*
 * Checks the three steps between parsed records and a save file, each on records built by hand.
 * CheckAlignment accepts or refuses and may cut names in place, TranslateBases rewrites bases in
 * place and counts uracils, and EncodeSaveFile lays out the bytes. The encoder tests call it
 * without CheckAlignment, so they can use an empty name that the check would refuse. Offsets and
 * limits are written out as numbers, which makes these tests the place where a change of layout
 * shows first.
 */
#include "pack/save_file_writer.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace peltrix::pack {
namespace {

FastaRecord Record(std::string name, std::string bases, int line = 1) {
  return FastaRecord{std::move(name), std::move(bases), line};
}

std::vector<FastaRecord> Alignment(int count, std::size_t length) {
  std::vector<FastaRecord> records;
  for (int k = 1; k <= count; ++k) {
    records.push_back(
        Record("s" + std::to_string(k), std::string(length, 'A'), 2 * k - 1));
  }
  return records;
}

TEST(EncodeSaveFile, LaysOutSignatureCountAndRecords) {
  const std::vector<FastaRecord> records = {Record("ab", "ACG"),
                                            Record("", "T-a")};
  const std::string bytes = EncodeSaveFile(records);
  // Three bytes come before the records. A record takes 82 bytes besides its characters: 2 for the
  // length, 1 for the name's length, 64 for the name, 12 zeros, 1 for the kind and 2 more zeros.
  // ACG and its trailing hyphen add 4, which makes 86.
  ASSERT_EQ(bytes.size(), 3u + 2 * (82u + 4u));
  EXPECT_EQ(bytes.substr(0, 3), std::string("\xFD\x02\x00", 3));

  // The name starts at offset 7, after the length, four characters and the name's own length. Its
  // 64 bytes end at offset 70, so "ab" is followed by 62 zeros.
  const std::string first = bytes.substr(3, 86);
  EXPECT_EQ(first.substr(0, 2), std::string("\x04\x00", 2));
  EXPECT_EQ(first.substr(2, 4), "ACG-");
  EXPECT_EQ(first[6], '\x02');
  EXPECT_EQ(first.substr(7, 2), "ab");
  EXPECT_EQ(first.substr(9, 62), std::string(62, '\0'));
  EXPECT_EQ(first.substr(71, 12), std::string(12, '\0'));
  EXPECT_EQ(first[83], 'N');
  EXPECT_EQ(first.substr(84, 2), std::string(2, '\0'));

  // The second record starts at 3 + 86 = 89. Its empty name gives 65 zeros in a row, the length
  // byte and the whole name field.
  const std::string second = bytes.substr(89);
  EXPECT_EQ(second.substr(0, 6), std::string("\x04\x00T-a-", 6));
  EXPECT_EQ(second.substr(6, 65), std::string(65, '\0'));
  EXPECT_EQ(second[83], 'N');
}

TEST(EncodeSaveFile, StoresLengthLittleEndian) {
  const std::string bytes =
      EncodeSaveFile({Record("x", std::string(kMaxPositions, 'C'))});
  // 17,999 positions plus the trailing character: 18,000 = 0x4650.
  EXPECT_EQ(bytes.substr(3, 2), "\x50\x46");
  EXPECT_EQ(bytes.size(), 3u + 82u + 18000u);
  // The characters start at offset 5, after three bytes of file header and two of length, so the
  // last position is at 5 + 17998 and the trailing character right behind it.
  EXPECT_EQ(bytes[5 + kMaxPositions], kTrailingCharacter);
}

// The limits themselves are allowed: 21 sequences, 17999 positions and a name of 64 bytes, which
// comes back uncut.
TEST(CheckAlignment, AcceptsTheLimits) {
  std::vector<FastaRecord> records = Alignment(kMaxSequences, kMaxPositions);
  records[3].name = std::string(kMaxNameBytes, 'n');
  Problem problem;
  EXPECT_TRUE(CheckAlignment(records, {}, problem)) << problem.reason;
  EXPECT_EQ(records[3].name.size(), kMaxNameBytes);
}

// Each case spoils one thing in an otherwise good alignment, so the reason found can have only
// that cause. The exception is "unequal before empty", which has two faults: sequence 3 is short
// and sequence 4 empty, and the earlier one must be reported.
TEST(CheckAlignment, RefusesNamingTheSequenceAndItsLine) {
  struct Case {
    const char* what;
    std::vector<FastaRecord> records;
    int line;
    const char* reason_part;
  };
  std::vector<Case> cases;
  cases.push_back({"too many", Alignment(kMaxSequences + 1, 10), 43,
                   "sequence 22 (\"s22\") is one too many"});
  {
    auto records = Alignment(3, 10);
    records[1].name = std::string(kMaxNameBytes + 1, 'n');
    cases.push_back({"long name", records, 3,
                     "name of sequence 2 is 65 bytes long; at most 64"});
  }
  {
    auto records = Alignment(3, 10);
    records[2].bases.clear();
    cases.push_back({"empty", records, 5, "sequence 3 (\"s3\") is empty"});
  }
  // Both sequences are equally long, which rules out a refusal for unequal lengths.
  cases.push_back({"too long", Alignment(2, kMaxPositions + 1), 1,
                   "sequence 1 (\"s1\") has 18000 positions; peltrix "
                   "compares at most 17999"});
  {
    auto records = Alignment(4, 10);
    records[2].bases.pop_back();
    records[3].bases.clear();
    cases.push_back({"unequal before empty", records, 5,
                     "sequence 3 (\"s3\") has 9 positions, but sequence 1 "
                     "(\"s1\") has 10"});
  }
  {
    auto records = Alignment(3, 10);
    records[1].name.clear();
    cases.push_back({"empty name", records, 3,
                     "sequence 2 has an empty name; every sequence needs a "
                     "name of its own"});
  }
  {
    auto records = Alignment(3, 10);
    records[2].name = "s1";
    cases.push_back({"same name", records, 5,
                     "sequence 3 (\"s1\") has the same name as sequence 1"});
  }
  // The reference is not const because CheckAlignment takes records it may change.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Problem problem;
    EXPECT_FALSE(CheckAlignment(c.records, {}, problem));
    EXPECT_EQ(problem.line, c.line);
    EXPECT_NE(problem.reason.find(c.reason_part), std::string::npos)
        << problem.reason;
  }
}

// The second name has 67 bytes. A cut at 64 would keep the first half of the two-byte character,
// so the name ends up with 63 bytes, while the third has exactly 64 and stays whole.
TEST(CheckAlignment, CutsLongNamesWhenAskedAtACharacterBoundary) {
  std::vector<FastaRecord> records = Alignment(3, 5);
  records[0].name = std::string(70, 'a');
  // A two-byte character in bytes 64 and 65: the cut falls before it.
  records[1].name = std::string(63, 'b') + "\xC3\xBC" + "cc";
  records[2].name = std::string(kMaxNameBytes, 'c');
  Problem problem;
  ASSERT_TRUE(CheckAlignment(records, {.cut_names = true}, problem))
      << problem.reason;
  EXPECT_EQ(records[0].name, std::string(64, 'a'));
  EXPECT_EQ(records[1].name, std::string(63, 'b'));
  EXPECT_EQ(records[2].name, std::string(64, 'c'));
}

TEST(CheckAlignment, NamesThatBecomeEqualWhenCutAreRefused) {
  std::vector<FastaRecord> records = Alignment(2, 5);
  records[0].name = std::string(kMaxNameBytes, 'a') + "1";
  records[1].name = std::string(kMaxNameBytes, 'a') + "2";
  Problem problem;
  EXPECT_FALSE(CheckAlignment(records, {.cut_names = true}, problem));
  EXPECT_EQ(problem.line, 3);
  EXPECT_NE(problem.reason.find("has the same name as sequence 1"),
            std::string::npos)
      << problem.reason;
}

TEST(TranslateBases, RnaAndMissingCodesAsAskedAndUracilsCounted) {
  // X and the full stop are not missing codes and stay as they are under every option, unlike ?
  // and the ambiguity codes in both cases.
  const std::string bases = "ACGTUu-NnRYSWKMBDHVrysWkmbdhv?X.";
  const struct {
    PackOptions options;
    const char* translated;
  } cases[] = {
      {{}, "ACGTUu-NnRYSWKMBDHVrysWkmbdhv?X."},
      {{.rna = true}, "ACGTTt-NnRYSWKMBDHVrysWkmbdhv?X."},
      {{.missing_as_gap = true}, "ACGTUu------------------------X."},
      {{.rna = true, .missing_as_gap = true},
       "ACGTTt------------------------X."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.translated);
    // The records are built anew for each case because TranslateBases changes them in place.
    std::vector<FastaRecord> records = {Record("a", bases),
                                        Record("b", "uuUU")};
    // Two from the first record and four from the second. The count is the same with `rna` set, so
    // it must be taken before U is replaced.
    EXPECT_EQ(TranslateBases(records, c.options), 6u);
    EXPECT_EQ(records[0].bases, c.translated);
  }
}

}  // namespace
}  // namespace peltrix::pack
