#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/fasta_rules.h"
#include "distances/input/alignment_input.h"
#include "distances/input/gzip_source.h"
#include "gzip_file.h"
#include "random_alignment.h"
#include "store/base_codes.h"
#include "support/save_file_builder.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using peltrix::testing::SaveFileBuilder;
using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;
using testing::WriteGzip;

// Writes `bytes` as bgzip does, in BGZF blocks of `each` bytes of data
// (bgzip's own: 65280), ended by the empty block.
std::string Bgzf(std::string_view bytes, std::size_t each = 65280) {
  std::string file;
  const auto little = [&file](std::uint32_t value, int bytes_of) {
    for (int b = 0; b < bytes_of; ++b)
      file += static_cast<char>((value >> (8 * b)) & 0xFF);
  };
  for (std::size_t at = 0;; at += each) {
    const std::string_view data =
        at < bytes.size() ? bytes.substr(at, each) : std::string_view();
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    std::string deflated(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
    stream.avail_out = static_cast<uInt>(deflated.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    deflated.resize(stream.total_out);
    deflateEnd(&stream);
    file += std::string("\x1F\x8B\x08\x04\0\0\0\0\0\xFF\x06\0BC\x02\0", 16);
    little(static_cast<std::uint32_t>(18 + deflated.size() + 8 - 1), 2);
    file += deflated;
    little(static_cast<std::uint32_t>(
               crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                     static_cast<uInt>(data.size()))),
           4);
    little(static_cast<std::uint32_t>(data.size()), 4);
    if (data.empty()) return file;
  }
}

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
    const auto folded =
        static_cast<unsigned char>(gap >= 'a' && gap <= 'z' ? gap - 32 : gap);
    const auto table = CodeTable(std::string(1, gap));
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(table[b], store::CodeOf(static_cast<unsigned char>(b), folded))
          << "byte " << b << " gap " << gap;
    }
  }
  const auto two = CodeTable("-.");
  EXPECT_EQ(two['-'], store::Gap);
  EXPECT_EQ(two['.'], store::Gap);
  EXPECT_EQ(two['?'], store::Other);
  EXPECT_EQ(two['g'], store::G);
}

TEST(ReadAlignment, ReadsFastaPlainOrGzippedAndSaveFiles) {
  TempDir dir;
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
    EXPECT_EQ(alignment.from_save_file,
              std::string(name).find(".sav") != std::string::npos);
    EXPECT_EQ(alignment.length, 8u);
    EXPECT_EQ(alignment.planes.size(), 3u);
    EXPECT_EQ(alignment.codes, expected);
  }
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
      // A byte-order mark before the first '>' is named.
      {"\xEF\xBB\xBF>a\nACGT\n",
       ":1: this is not a FASTA file: it begins with the UTF-8 byte-order "
       "mark 0xEF 0xBB 0xBF, not with '>'; save it without the mark"},
      // A header line of 64 KiB is read, a longer one refused, as is a line
      // as long before the first header.
      {">" + std::string(65535, 'n') + "\r\nAC\n>" + std::string(65536, 'n') +
           "\nAC\n",
       ":3: this header line is longer than 65536 bytes, the longest read"},
      {"\n" + std::string(65537, 'A') + "\x01\n",
       ":2: this is not a FASTA file: its first line that is not blank must "
       "be a header beginning with '>'"},
      // Only letters and - . ? ~ * are sequence characters.
      {">a\nAC#T\n>b\nAC1T\n",
       ":2: column 3 holds '#', which is not a sequence character: a sequence "
       "holds letters and - . ? ~ * only"},
      // A numbered sequence, as GenBank writes it.
      {">a\n        1 acgtacgtac gtacgtacgt\n       21 acgt\n",
       ":2: column 9 holds '1', which is not a sequence character: a sequence "
       "holds letters and - . ? ~ * only"},
      {">a\nACGT\n>b\nAC_T\n",
       ":4: column 3 holds '_', which is not a sequence character: a sequence "
       "holds letters and - . ? ~ * only"},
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
  ASSERT_TRUE(WriteFileBytes(gz, whole.substr(0, whole.size() / 2)));
  Alignment alignment;
  auto failure = ReadAlignment(gz, {}, alignment);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->rfind("cannot read " + gz + ": ", 0), 0u) << *failure;
  failure = ReadAlignment(dir.File("absent"), {}, alignment);
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, "cannot open " + dir.File("absent") +
                          ": No such file or directory");
}

// The bytes of one gzip member holding `text`.
std::string GzipMember(const std::string& dir, std::string_view text) {
  const std::string path = dir + "/member.gz";
  EXPECT_TRUE(WriteGzip(path, text));
  return peltrix::testing::ReadFileBytes(path);
}

TEST(ReadAlignment, ReadsEveryGzipMemberAndRefusesWhatFollowsThem) {
  TempDir dir;
  const std::string one = ">a\nACGT\n>b\nACGA\n";
  const std::string two = ">c\nACTT\n";
  const std::string first = GzipMember(dir.path(), one);
  const std::string second = GzipMember(dir.path(), two);
  std::string damaged = second;
  // Within the CRC of the second: found once the CRC is read.
  damaged[damaged.size() - 6] ^= 0x55;
  const struct {
    const char* what;
    std::string bytes;
    std::size_t sequences;  // accepted with these, or refused with:
    std::string message;
  } cases[] = {
      {"one member", first, 2, ""},
      {"two members, read whole", first + second, 3, ""},
      {"an empty member between", first + GzipMember(dir.path(), "") + second,
       3, ""},
      {"a damaged second member", first + damaged, 0,
       ": the gzip data are damaged at offset " +
           std::to_string(first.size() + damaged.size() - 4) +
           " (incorrect data check)"},
      {"bytes after the last member", first + "trailing\n", 0,
       ": the bytes from offset " + std::to_string(first.size()) +
           " follow the gzip data but begin no gzip member"},
      {"one byte after the last member", first + "\n", 0,
       ": the bytes from offset " + std::to_string(first.size()) +
           " follow the gzip data but begin no gzip member"},
      {"a second member cut short", first + second.substr(0, 12), 0,
       ": the gzip data end inside a member, at offset " +
           std::to_string(first.size() + 12) + ": the file is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("in.gz");
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    Alignment alignment;
    const auto failure = ReadAlignment(path, {}, alignment);
    if (c.message.empty()) {
      ASSERT_FALSE(failure) << *failure;
      EXPECT_EQ(alignment.size(), c.sequences);
    } else {
      ASSERT_TRUE(failure);
      EXPECT_EQ(*failure, "cannot read " + path + c.message);
    }
  }
}

// A member cut short gives every byte its data still hold before the cut
// is named, however small the reads: inflate may have taken the last input
// byte while output is still to come.
TEST(GzipSource, GivesEveryByteBeforeTheCutInReadsOfAnySize) {
  TempDir dir;
  std::mt19937 random(3);
  std::string text;
  for (int s = 0; s < 4000; ++s) {
    text += ">s" + std::to_string(s) + "\n";
    for (int k = 0; k < 60; ++k) text += "ACGT"[random() % 4];
    text += '\n';
  }
  const std::string path = dir.File("cut.gz");
  const std::string whole = GzipMember(dir.path(), text);
  ASSERT_TRUE(WriteFileBytes(path, whole.substr(0, whole.size() * 2 / 3)));
  std::vector<std::string> read;
  for (const std::size_t size : {std::size_t{1}, std::size_t{7},
                                 std::size_t{4096}, std::size_t{1} << 20}) {
    SCOPED_TRACE("reads of " + std::to_string(size) + " bytes");
    GzipSource input;
    ASSERT_FALSE(input.Open(::open(path.c_str(), O_RDONLY), "cut.gz"));
    std::string got;
    std::vector<char> buffer(size);
    long n = 0;
    while ((n = input.Read(buffer.data(), buffer.size())) > 0)
      got.append(buffer.data(), static_cast<std::size_t>(n));
    EXPECT_EQ(n, -1);
    EXPECT_EQ(input.Failure(),
              "cannot read cut.gz: the gzip data end inside a member, at "
              "offset " +
                  std::to_string(whole.size() * 2 / 3) +
                  ": the file is cut short");
    EXPECT_EQ(text.compare(0, got.size(), got), 0);
    read.push_back(got);
  }
  ASSERT_GT(read.back().size(), text.size() / 2);
  for (const std::string& got : read) EXPECT_EQ(got.size(), read.back().size());
}

TEST(ReadAlignment, TakesEveryByteAtEveryPlaceOfALongLine) {
  // Long lines are read many bytes at a time: each byte, at the start, in
  // the middle and at the end of such a piece, is taken, dropped (a blank)
  // or refused naming its column, as in a short line.
  TempDir dir;
  const std::string path = dir.File("long.fasta");
  const std::string tail = "acgtNRY-ACGTacgtn?*.";
  for (int b = 1; b < 256; ++b) {
    if (b == '\n' || b == '\r') continue;
    for (const std::size_t column : {1u, 16u, 17u, 32u, 33u, 47u, 64u}) {
      SCOPED_TRACE(::testing::Message()
                   << "byte " << b << " column " << column);
      if (b == '>' && column == 1) continue;  // a header
      // In front of the byte, bases only or other characters too.
      const std::string_view before = b % 3 == 0 ? "G" : "GgNa-c?T";
      std::string line;
      for (std::size_t k = 0; k + 1 < column; ++k)
        line += before[k % before.size()];
      line += static_cast<char>(b);
      line += tail;
      ASSERT_TRUE(WriteFileBytes(path, ">s\n" + line + "\n"));
      // Without '-' in the gap set, '-' is read as other.
      const std::string gaps = b % 2 == 0 ? "-" : "a.";
      Alignment alignment;
      const auto failure = ReadAlignment(path, {gaps, true}, alignment);
      const bool blank = b == ' ' || b == '\t';
      const bool protein =
          tools::IsProteinLetter(static_cast<unsigned char>(b));
      const bool base =
          !protein && ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                       std::string_view("-.?~*").find(static_cast<char>(b)) !=
                           std::string_view::npos);
      if (protein) {
        ASSERT_TRUE(failure);
        EXPECT_NE(failure->find(":2: sequence 1 (\"s\") holds '" +
                                std::string(1, static_cast<char>(b)) +
                                "' in column " + std::to_string(column) + ","),
                  std::string::npos)
            << *failure;
        continue;
      }
      if (!blank && !base) {
        ASSERT_TRUE(failure);
        EXPECT_NE(failure->find(":2: column " + std::to_string(column) + " "),
                  std::string::npos)
            << *failure;
        continue;
      }
      ASSERT_FALSE(failure) << *failure;
      if (blank) line.erase(column - 1, 1);
      EXPECT_EQ(alignment.codes, Codes(line, gaps));
    }
  }
}

TEST(ReadAlignment, RefusesAnEndlessStreamAsItsBytesCome) {
  // Each stream is its start, then the fill byte without end (up to
  // kWritten bytes): it is refused once a few windows of it are read.
  constexpr std::size_t kWritten = std::size_t{64} << 20;
  constexpr std::size_t kMostRead = std::size_t{16} << 20;
  const struct {
    std::string start;
    char fill;
    std::string message;  // behind the input's name
  } cases[] = {
      {"", '\0',
       ":1: column 1 holds the byte 0x00: this is not a FASTA text file"},
      {">a\n", '\0',
       ":2: column 1 holds the byte 0x00: this is not a FASTA text file"},
      {">a\nAC1", 'A',
       ":2: column 3 holds '1', which is not a sequence character: a sequence "
       "holds letters and - . ? ~ * only"},
      {">a\nACGT\n>b\nAC\nA", '\x01',
       ":5: column 2 holds the byte 0x01: this is not a FASTA text file"},
      {">", 'a',
       ":1: this header line is longer than 65536 bytes, the longest read"},
      {"\n \n", 'A',
       ":3: this is not a FASTA file: its first line that is not blank must "
       "be a header beginning with '>'"},
  };
  for (const auto& c : cases) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(::testing::Message()
                   << "[" << c.start << "] fill " << static_cast<int>(c.fill)
                   << " threads " << threads);
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      std::atomic<std::size_t> written{0};
      std::thread writer([&] {
        // A write with no reader left fails instead of ending the test.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const std::string fill(std::size_t{1} << 16, c.fill);
        std::string_view rest = c.start;
        while (written < kWritten) {
          if (rest.empty()) rest = fill;
          const ssize_t put = ::write(ends[1], rest.data(), rest.size());
          if (put <= 0) break;
          written += static_cast<std::size_t>(put);
          rest.remove_prefix(static_cast<std::size_t>(put));
        }
        ::close(ends[1]);
      });
      const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
      Alignment alignment;
      const auto failure =
          ReadAlignment(path, {"-", false, threads, 0}, alignment);
      ::close(ends[0]);
      writer.join();
      ASSERT_TRUE(failure);
      EXPECT_EQ(*failure, path + c.message);
      EXPECT_LT(written, kMostRead);
    }
  }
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
  std::mt19937_64 engine(99);
  const std::string path = dir.File("case");
  for (int k = 0; k < 600; ++k) {
    std::string bytes = seeds[k % 3];
    const int changes = 1 + static_cast<int>(engine() % 4);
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
    if (const auto failure = ReadAlignment(path, {"-", true}, alignment)) {
      EXPECT_FALSE(failure->empty());
      continue;
    }
    EXPECT_GT(alignment.size(), 0u);
    EXPECT_GT(alignment.length, 0u);
    EXPECT_EQ(alignment.planes.size(), alignment.size());
    EXPECT_EQ(alignment.codes.size(), alignment.size() * alignment.length);
  }
}

TEST(ReadAlignment, ReadsBgzfBlocksOrRefusesThemWithAMessage) {
  TempDir dir;
  const std::string fasta = ">a\n" + std::string(3000, 'A') + "\n>b\n" +
                            std::string(1000, 'C') + std::string(2000, 'G') +
                            "\n";
  const std::string blocks = Bgzf(fasta, 700);
  const std::string path = dir.File("a.fasta.bgz");
  Alignment expected;
  ASSERT_TRUE(WriteFileBytes(dir.File("a.fasta"), fasta));
  ASSERT_FALSE(ReadAlignment(dir.File("a.fasta"), {"-", true}, expected));

  // Whole, without the empty block at the end, and a save file in blocks.
  struct Whole {
    const char* what;
    std::string bytes;
    bool save = false;
  };
  const std::string save =
      SaveFileBuilder().Add("one", "ACGTACGT-").Add("two", "AC-TACGA-").Bytes();
  const Whole wholes[] = {
      {"blocks", blocks},
      {"no empty block", blocks.substr(0, blocks.size() - 28)},
      {"a save file", Bgzf(save, 10), true},
  };
  for (const Whole& w : wholes) {
    SCOPED_TRACE(w.what);
    ASSERT_TRUE(WriteFileBytes(path, w.bytes));
    for (const unsigned threads : {1u, 4u}) {
      Alignment read;
      const auto failure = ReadAlignment(path, {"-", true, threads}, read);
      ASSERT_FALSE(failure) << *failure;
      if (w.save) {
        EXPECT_EQ(read.names, (std::vector<std::string>{"one", "two"}));
        continue;
      }
      EXPECT_EQ(read.names, expected.names);
      EXPECT_EQ(read.codes, expected.codes);
    }
  }

  // The data of a block changed, with its header and trailer whole: named
  // as broken. Cut inside a block: the blocks are read as gzip, and the
  // cut is named as there.
  std::string changed = blocks;
  changed[blocks.size() / 2] =
      static_cast<char>(changed[blocks.size() / 2] ^ 0x5A);
  ASSERT_TRUE(WriteFileBytes(path, changed));
  Alignment alignment;
  auto failure = ReadAlignment(path, {"-", true, 3}, alignment);
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, "cannot read " + path + ": broken compressed data");
  ASSERT_TRUE(WriteFileBytes(path, blocks.substr(0, blocks.size() / 2)));
  failure = ReadAlignment(path, {"-", true, 3}, alignment);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->rfind("cannot read " + path + ": ", 0), 0u) << *failure;

  // Changed and cut copies: read or refused with a message, never more.
  std::mt19937_64 engine(23);
  for (int k = 0; k < 300; ++k) {
    std::string bytes = blocks;
    for (int c = 0; c < 1 + static_cast<int>(engine() % 3); ++c) {
      const std::size_t at = engine() % bytes.size();
      if (engine() % 4 == 0) {
        bytes.resize(at);
        if (bytes.empty()) break;
      } else {
        bytes[at] = static_cast<char>(engine());
      }
    }
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    Alignment read;
    if (const auto refused = ReadAlignment(path, {"-", true, 4}, read)) {
      EXPECT_FALSE(refused->empty());
      continue;
    }
    EXPECT_EQ(read.codes.size(), read.size() * read.length);
  }
}

// Ways of reading that must give the same alignment, and the same message
// for a broken one: threads, and windows so small that records, header
// lines and CR LF pairs are cut by their ends (0: the usual window).
struct Reading {
  unsigned threads;
  std::size_t window;
};
constexpr Reading kReadings[] = {{1, 0}, {7, 0}, {1, 1},  {3, 1},   {2, 2},
                                 {3, 3}, {7, 7}, {4, 64}, {7, 500}, {2, 4096}};

std::vector<std::uint64_t> PlaneWords(const SitePlanes& planes) {
  std::vector<std::uint64_t> words;
  for (std::size_t s = 0; s < planes.size(); ++s) {
    const std::uint64_t* const sequence = planes.Sequence(s);
    words.insert(words.end(), sequence,
                 sequence + planes.blocks() * kBlockWords);
  }
  return words;
}

TEST(ReadAlignment, GivesTheSameAlignmentOnEveryThreadAndWindow) {
  // Lines of every width, CR LF or LF, blank lines and blanks inside
  // lines, a last line without its end: the planes and codes are those of
  // the rows, however the text is read.
  TempDir dir;
  dist::testing::AlignmentShape shape;
  shape.sequences = 23;
  shape.length = 300;
  const auto alignment = dist::testing::RandomAlignment(5, shape);
  std::mt19937_64 engine(8);
  std::string text = "\n \t\r\n";
  SitePlanes expected_planes(shape.length);
  std::vector<unsigned char> expected_codes;
  for (std::size_t s = 0; s < shape.sequences; ++s) {
    const std::string end = s % 3 == 1 ? "\r\n" : "\n";
    text += "> " + alignment.names[s] + " \t" + end;
    const std::string& row = alignment.rows[s];
    const std::size_t width = s == 0 ? row.size() : 1 + engine() % 70;
    for (std::size_t p = 0; p < row.size(); p += width) {
      std::string line = row.substr(p, width);
      if (engine() % 4 == 0) line.insert(engine() % (line.size() + 1), " \t");
      text += line + end;
      if (engine() % 9 == 0) text += end;
    }
    const std::vector<unsigned char> codes = Codes(row);
    ASSERT_TRUE(expected_planes.Append(codes));
    expected_codes.insert(expected_codes.end(), codes.begin(), codes.end());
  }
  text.resize(text.size() - 1);  // the last line end
  ASSERT_TRUE(WriteFileBytes(dir.File("a.fasta"), text));
  ASSERT_TRUE(WriteGzip(dir.File("a.fasta.gz"), text));
  // Blocks so small that the pieces of the threads begin and end inside.
  ASSERT_TRUE(WriteFileBytes(dir.File("a.fasta.bgz"), Bgzf(text, 100)));
  for (const char* name : {"a.fasta", "a.fasta.gz", "a.fasta.bgz"}) {
    for (const Reading& reading : kReadings) {
      SCOPED_TRACE(::testing::Message()
                   << name << " threads " << reading.threads << " window "
                   << reading.window);
      Alignment read;
      const auto failure = ReadAlignment(
          dir.File(name), {"-", true, reading.threads, reading.window}, read);
      ASSERT_FALSE(failure) << *failure;
      EXPECT_EQ(read.names, alignment.names);
      EXPECT_EQ(read.length, shape.length);
      EXPECT_EQ(read.codes, expected_codes);
      ASSERT_EQ(read.planes.size(), shape.sequences);
      EXPECT_EQ(PlaneWords(read.planes), PlaneWords(expected_planes));
    }
  }
}

TEST(ReadAlignment, NamesTheFirstFaultInTheTextOnEveryThreadAndWindow) {
  TempDir dir;
  // Many records, at fault from the 40th (line 80) on in various ways.
  std::string many;
  for (int s = 1; s <= 60; ++s) {
    many += ">s" + std::to_string(s) + "\n";
    many += s == 40   ? "ACGTA>GTAC\n"
            : s == 50 ? "ACGT\x01"
                        "ACGTA\n"
                      : "ACGTACGTAC\n";
  }
  const std::string mismatch =
      "; the sequences of an alignment must all have the same length";
  struct Case {
    std::string bytes;
    std::string message;  // behind "<file>"
  };
  const Case cases[] = {
      // A length at fault is named before a control character further on.
      {">a\nACGT\n>b\nACG\n>c\nAC\x01T\n",
       ":3: sequence 2 (\"b\") has 3 positions, but sequence 1 (\"a\") has "
       "4" +
           mismatch},
      // The next header is read before the length of a record is known.
      {">a\nACGT\n>b\nAC\n>c\x01\nACGT\n",
       ":5: column 3 holds the byte 0x01: this is not a FASTA text file"},
      {">a\nACGT\n>b\n>c\x7F\nACGT\n",
       ":4: column 3 holds the byte 0x7F: this is not a FASTA text file"},
      // An empty first record, named at the next header.
      {">a\n\n>b\n>c\x01\n",
       ":1: sequence 1 (\"a\") is empty: it has no position"},
      {">a\nAC\nGT\n>b\nACG\xC3\n>c\nA>GT\n",
       ":5: column 4 holds the byte 0xC3, which is not a sequence character"},
      // The first byte at fault in a line is named, as peltrix-pack names
      // it.
      {">a\nACGT\n>b\nA>G\x02T\n",
       ":4: column 2 holds a '>' inside a sequence line; a header must begin "
       "with '>' in column 1"},
      {">a\nACGT\n>b\nAC9\x02\xC3\n",
       ":4: column 3 holds '9', which is not a sequence character: a sequence "
       "holds letters and - . ? ~ * only"},
      // Only the CR before the LF ends a line.
      {">a\r\nAC\r\r\nGT\r\n",
       ":2: column 3 holds the byte 0x0D: this is not a FASTA text file"},
      {">a\r\nACGT\r\n>b\r\nAC GT\r\nA\r\n",
       ":3: sequence 2 (\"b\") has 5 positions, but sequence 1 (\"a\") has "
       "4" +
           mismatch},
      {"\n  \nAC\n>a\nA\x01\n",
       ":3: this is not a FASTA file: its first line that is not blank must "
       "be a header beginning with '>'"},
      {" A\x02\n>a\nAC\n",
       ":1: column 3 holds the byte 0x02: this is not a FASTA text file"},
      // Held in part while the window grows: a header line too long, and a
      // character at fault in a line longer than the window.
      {">a\nACGT\n>b\nAC\n>" + std::string(70000, 'c') + "\nACGT\n",
       ":5: this header line is longer than 65536 bytes, the longest read"},
      {">a\nACGT\n>b\n" + std::string(5000, 'A') + "0" +
           std::string(5000, 'A') + "\n",
       ":4: column 5001 holds '0', which is not a sequence character: a "
       "sequence holds letters and - . ? ~ * only"},
      {many,
       ":80: column 6 holds a '>' inside a sequence line; a header must "
       "begin with '>' in column 1"},
      {many.substr(0, many.find(">s40")) + ">s40\nACG\n" +
           many.substr(many.find(">s41")),
       ":79: sequence 40 (\"s40\") has 3 positions, but sequence 1 (\"s1\") "
       "has 10" +
           mismatch},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string path = dir.File("case" + std::to_string(++k));
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    for (const Reading& reading : kReadings) {
      SCOPED_TRACE(::testing::Message()
                   << "case " << k << " threads " << reading.threads
                   << " window " << reading.window);
      Alignment alignment;
      const auto failure = ReadAlignment(
          path, {"-", true, reading.threads, reading.window}, alignment);
      ASSERT_TRUE(failure);
      EXPECT_EQ(*failure, path + c.message);
    }
  }

  // A gzip stream cut short after a fault: the fault is named, not the cut;
  // cut before it, the cut.
  std::string long_text = many;
  for (int s = 61; s <= 3000; ++s)
    long_text += ">s" + std::to_string(s) + "\nACGTACGTAC\n";
  const std::string gz = dir.File("cut.gz");
  ASSERT_TRUE(WriteGzip(gz, long_text));
  const std::string whole = peltrix::testing::ReadFileBytes(gz);
  for (const std::size_t kept : {whole.size() / 2, std::size_t{20}}) {
    ASSERT_TRUE(WriteFileBytes(gz, whole.substr(0, kept)));
    for (const Reading& reading : kReadings) {
      SCOPED_TRACE(::testing::Message()
                   << "kept " << kept << " threads " << reading.threads
                   << " window " << reading.window);
      Alignment alignment;
      const auto failure = ReadAlignment(
          gz, {"-", false, reading.threads, reading.window}, alignment);
      ASSERT_TRUE(failure);
      if (kept > 20) {
        EXPECT_EQ(*failure, gz + ":80: column 6 holds a '>' inside a sequence "
                                 "line; a header must begin with '>' in "
                                 "column 1");
      } else {
        EXPECT_EQ(failure->rfind("cannot read " + gz + ": ", 0), 0u)
            << *failure;
      }
    }
  }
}

}  // namespace
}  // namespace peltrix::dist
