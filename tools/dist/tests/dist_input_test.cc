/*
 * Tests how alignments are read: the table from bytes to codes, FASTA and save files, plain or
 * gzipped, and the messages for input that is refused. Files are written to a temporary directory
 * and read back through ReadAlignment. The table is checked first against store::CodeOf, and the
 * reading tests then use it to build the codes they expect. The last test feeds in randomly
 * damaged files and asks for either a message or a consistent alignment.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "alignment_input.h"
#include "store/base_codes.h"
#include "support/save_file_builder.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using peltrix::testing::SaveFileBuilder;
using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;

// The stream is closed even after a short write, as gzclose also frees it. Its result counts as
// well, because buffered data may reach the file only then.
bool WriteGzip(const std::string& path, std::string_view bytes) {
  gzFile file = gzopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written =
      gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())) ==
      static_cast<int>(bytes.size());
  return gzclose(file) == Z_OK && written;
}

// Builds the expected codes with CodeTable itself, so a wrong table would not show in the reading
// tests; the CodeTable test has to catch that.
std::vector<unsigned char> Codes(std::string_view bases,
                                 std::string_view gaps = "-") {
  const auto table = CodeTable(gaps);
  std::vector<unsigned char> codes;
  for (const char c : bases)
    codes.push_back(table[static_cast<unsigned char>(c)]);
  return codes;
}

TEST(CodeTable, FollowsTheProgramForEveryByte) {
  for (const char gap : {'-', '.', 'n', 'N', '?', 'a'}) {
    // CodeOf is given the gap character in upper case ('a' is 97, 97 - 32 = 65 is 'A'), while
    // CodeTable gets it as typed and must fold it itself.
    const auto folded =
        static_cast<unsigned char>(gap >= 'a' && gap <= 'z' ? gap - 32 : gap);
    const auto table = CodeTable(std::string(1, gap));
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(table[b], store::CodeOf(static_cast<unsigned char>(b), folded))
          << "byte " << b << " gap " << gap;
    }
  }
  // CodeOf takes a single gap character, so a table for two is checked by hand. With '-' and '.'
  // chosen, '?' is no gap.
  const auto two = CodeTable("-.");
  EXPECT_EQ(two['-'], store::Gap);
  EXPECT_EQ(two['.'], store::Gap);
  EXPECT_EQ(two['?'], store::Other);
  EXPECT_EQ(two['g'], store::G);
}

TEST(ReadAlignment, ReadsFastaPlainOrGzippedAndSaveFiles) {
  TempDir dir;
  // Mixes what the reader has to tolerate: CRLF and LF ends, blank lines, spaces around a name and
  // inside a sequence, lower case, and no newline at the end. The first sequence is split as
  // "AC-g" and "t a nN", which join to the 8 positions "AC-gtanN".
  const std::string fasta =
      "\r\n> first one \r\nAC-g\r\n t a nN\r\n\n>second\nNNNN\nacgt\n>third\n"
      "tttttttt";
  ASSERT_TRUE(WriteFileBytes(dir.File("a.fasta"), fasta));
  ASSERT_TRUE(WriteGzip(dir.File("a.fasta.gz"), fasta));
  // A save file as peltrix loads it: the last character of each record is
  // not compared, and records of other kinds or without a position drop
  // out.
  ASSERT_TRUE(SaveFileBuilder()
                  .Add("first one", "AC-gtanN-")
                  .Add("dropped kind", "ACGTACGT-", 'X')
                  .Add("too short", "A")
                  .Add("second", "NNNNacgtA")
                  .Add("third", "tttttttt-", 'P')
                  .WriteTo(dir.File("a.sav")));
  ASSERT_TRUE(WriteGzip(dir.File("a.sav.gz"), SaveFileBuilder()
                                                  .Add("first one", "AC-gtanN-")
                                                  .Add("second", "NNNNacgt-")
                                                  .Add("third", "tttttttt-")
                                                  .Bytes()));
  // The codes of all sequences lie end to end in input order, without separators: 3 * 8 = 24 here.
  std::vector<unsigned char> expected = Codes("AC-gtanN");
  for (const char* row : {"NNNNacgt", "tttttttt"}) {
    const std::vector<unsigned char> codes = Codes(row);
    expected.insert(expected.end(), codes.begin(), codes.end());
  }
  for (const char* name : {"a.fasta", "a.fasta.gz", "a.sav", "a.sav.gz"}) {
    SCOPED_TRACE(name);
    Alignment alignment;
    const auto failure =
        ReadAlignment(dir.File(name), {"-", /*keep_codes=*/true}, alignment);
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(alignment.names,
              (std::vector<std::string>{"first one", "second", "third"}));
    // Looks for ".sav" anywhere in the name, so that a.sav.gz must be recognised as a save file
    // too.
    EXPECT_EQ(alignment.from_save_file,
              std::string(name).find(".sav") != std::string::npos);
    EXPECT_EQ(alignment.length, 8u);
    EXPECT_EQ(alignment.planes.size(), 3u);
    EXPECT_EQ(alignment.codes, expected);
  }
  // Without keep_codes the codes stay empty, but the planes must still be filled.
  Alignment without_codes;
  ASSERT_FALSE(ReadAlignment(dir.File("a.fasta"), {"-", false}, without_codes));
  EXPECT_TRUE(without_codes.codes.empty());
  EXPECT_EQ(without_codes.planes.size(), 3u);
}

TEST(ReadAlignment, RefusesBrokenInputNamingWhere) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::string message;  // behind "<file>"
    bool gzip = false;
  };
  const Case cases[] = {
      {"",
       ": this is not a FASTA file: it holds no header line beginning "
       "with '>'"},
      {"\n \n",
       ": this is not a FASTA file: it holds no header line "
       "beginning with '>'"},
      {"\nACGT\n>a\nACGT\n",
       ":2: this is not a FASTA file: its first line that is not blank must "
       "be a header beginning with '>'"},
      {">a\nACGT\n>b\nACG\n",
       ":3: sequence 2 (\"b\") has 3 positions, but sequence 1 (\"a\") has 4; "
       "the sequences of an alignment must all have the same length"},
      {">a\nACGT\n>b\n\n>c\nACGT\n",
       ":3: sequence 2 (\"b\") is empty: it has no position"},
      {">a\nAC\x01GT\n",
       ":2: column 3 holds the byte 0x01: this is not a "
       "FASTA text file"},
      {">a\nAC\xC3\xA9T\n",
       ":2: column 3 holds the byte 0xC3, which is not a "
       "sequence character"},
      {">a\nAC>GT\n",
       ":2: column 3 holds a '>' inside a sequence line; a "
       "header must begin with '>' in column 1"},
      {">a\nACGT\n>b\nAC",
       ":3: sequence 2 (\"b\") has 2 positions, but "
       "sequence 1 (\"a\") has 4; the sequences of an "
       "alignment must all have the same length"},
      {SaveFileBuilder().Add("one", "ACGT-").Add("two", "ACG-").Bytes(),
       ": record 2: sequence 2 (\"two\") has 3 positions, but sequence 1 "
       "(\"one\") has 4; the sequences of an alignment must all have the same "
       "length"},
      {SaveFileBuilder().Add("one", "ACGT-").Count(3).Bytes(),
       ": record 2 of 3 cannot be read: the file ends inside it, or it stores "
       "a negative length"},
      {SaveFileBuilder().Add("one", "A").Add("x", "ACGT-", 'Q').Bytes(),
       ": the save file holds no sequence (no record of kind N or P with a "
       "position)"},
      {std::string("\xFD\x01", 2), ": the save file ends inside its header"},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string path = dir.File("case" + std::to_string(++k));
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    Alignment alignment;
    const auto failure = ReadAlignment(path, {}, alignment);
    ASSERT_TRUE(failure) << c.message;
    EXPECT_EQ(*failure, path + c.message);
  }

  // A gzip stream cut short, and a file that is not there.
  std::string whole;
  const std::string gz = dir.File("whole.gz");
  ASSERT_TRUE(WriteGzip(gz, ">a\n" + std::string(100000, 'A') + "\n"));
  whole = peltrix::testing::ReadFileBytes(gz);
  // Half of the compressed bytes keep the start of the stream intact, so the error shows up while
  // reading rather than on opening.
  ASSERT_TRUE(WriteFileBytes(gz, whole.substr(0, whole.size() / 2)));
  Alignment alignment;
  auto failure = ReadAlignment(gz, {}, alignment);
  ASSERT_TRUE(failure);
  // Checks the beginning alone, leaving the reason behind it free.
  EXPECT_EQ(failure->rfind("cannot read " + gz + ": ", 0), 0u) << *failure;
  failure = ReadAlignment(dir.File("absent"), {}, alignment);
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, "cannot open " + dir.File("absent") +
                          ": No such file or directory");
}

TEST(ReadAlignment, TakesBrokenBytesWithoutHarm) {
  // Cut and changed copies of a FASTA file, its gzip form and a save file:
  // each is read or refused with a message, never more.
  TempDir dir;
  const std::string fasta = ">a b\nACGT-ac\ngt\n>c\nAAAATTTTG\n>d\nNNNN-----\n";
  ASSERT_TRUE(WriteGzip(dir.File("seed.gz"), fasta));
  const std::string seeds[] = {
      fasta, peltrix::testing::ReadFileBytes(dir.File("seed.gz")),
      SaveFileBuilder()
          .Add("one", "ACGTACGT-")
          .Add("two", "AC-TACGA-")
          .Add("three", "TTTTACGA-", 'P')
          .Bytes()};
  // The fixed seed gives the same damage on every run, so a failing case can be repeated.
  std::mt19937_64 engine(99);
  const std::string path = dir.File("case");
  for (int k = 0; k < 600; ++k) {
    // The seeds take turns, 200 cases each, and each case starts from an undamaged copy.
    std::string bytes = seeds[k % 3];
    const int changes = 1 + static_cast<int>(engine() % 4);
    // A cut at 0 empties the file; the loop must then stop, since the remainder by a size of 0 is
    // undefined. The empty file is still tried.
    for (int c = 0; c < changes && !bytes.empty(); ++c) {
      const std::size_t at = engine() % bytes.size();
      switch (engine() % 3) {
        case 0:
          bytes[at] = static_cast<char>(engine());
          break;
        case 1:
          bytes.resize(at);
          break;
        default:
          bytes.insert(at, 1, static_cast<char>(engine()));
          break;
      }
    }
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    Alignment alignment;
    // Damage may leave a readable file, for example when it changes one base into another, so
    // success is allowed here as well as refusal.
    if (const auto failure = ReadAlignment(path, {"-", true}, alignment)) {
      EXPECT_FALSE(failure->empty());
      continue;
    }
    // What was accepted must agree with itself. The undamaged FASTA seed, for instance, has 3
    // sequences of 9 positions and so 27 codes.
    EXPECT_GT(alignment.size(), 0u);
    EXPECT_GT(alignment.length, 0u);
    EXPECT_EQ(alignment.planes.size(), alignment.size());
    EXPECT_EQ(alignment.codes.size(), alignment.size() * alignment.length);
  }
}

}  // namespace
}  // namespace peltrix::dist
