/*
 * Runs LoadSaveFile from its prompt to the filled sequence table, with scripted answers in place
 * of a keyboard and listed figures in place of the memory probe. A typical test writes a save file
 * into a temporary directory, passes the path as a typed answer and compares the outcome, the
 * exact screen text and the table. The tests separate two phases: a file that cannot be opened or
 * has a foreign first byte leads to another prompt, while a failure after acceptance stops the
 * load with one message. Two file openers near the end stand in for the real one to bring about a
 * failing close and a file that shrinks during the load.
 */
#include "savefile/save_file_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "store/program.h"
#include "support/memory_doubles.h"
#include "support/save_file_builder.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "text/console.h"
#include "text/io_error.h"
#include "text/program_stop.h"

namespace peltrix::savefile {
namespace {

using peltrix::testing::MemoryFigures;
using peltrix::testing::OpenDescriptors;
using peltrix::testing::SaveFileBuilder;
using peltrix::testing::SaveRecord;
using peltrix::testing::ScriptedTerminal;
using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;

// Bytes of memory counted for each record. The figures in the memory cases are multiples of it, or
// one byte less.
constexpr std::uint64_t kRecord = 18582;

// Ends with the escape sequence that clears the rest of the line and without a newline, so the
// expected text of the next message is joined directly to it.
const std::string kPrompt =
    "What is the name of the AVIK Save file?    ....   <RET> to cancel\n"
    ">\x1b[K";
const std::string kNotFound = "**  FILE NOT FOUND   **\n";
const std::string kForeign = "That's not an AVIK Save File!\n\n";
const std::string kFasta =
    "This is a FASTA file: peltrix-pack makes a save file from it.\n";
const std::string kReadFailed =
    "I/O error, is the file really a Saved file?     Operation Aborted.\n";
const std::string kNoRoomForFile =
    "There's not enough memory to restore that  file.  ABORTING\n";
const std::string kNoRoomForRecord = "NOT enough memory .... ABORTING\n";
const std::string kTooMany =
    "Too many sequences: at most 21 can be loaded.  ABORTING\n";

// Cycles through the four letters, so that a count of 5 gives "ACGTA" and characters taken from a
// place shifted by one do not match.
std::string Bases(std::size_t count) {
  std::string bases;
  for (std::size_t i = 0; i < count; ++i) bases += "ACGT"[i % 4];
  return bases;
}

// Gives each test its own terminal script, program, memory figures and directory. Within one test
// they live on, so tests that load repeatedly clear the screen between the loads, and a later load
// works on a program that already holds records.
class LoadSaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The I/O error and the break flag are set through free functions and belong to no fixture
    // member, so a new fixture alone would not reset them.
    text::SetIoError(0);
    text::ClearBreak();
    ASSERT_FALSE(dir.path().empty());
  }

  // Returns the path, ready to be typed as an answer. The check is an EXPECT because an ASSERT
  // cannot be used in a function that returns a value. Calls with the default name share one path.
  std::string Write(const SaveFileBuilder& builder,
                    std::string_view name = "save.bin") {
    const std::string path = dir.File(name);
    EXPECT_TRUE(builder.WriteTo(path));
    return path;
  }

  // Loads with the answers given, checking that no file stays open.
  LoadOutcome Load(const std::vector<std::string>& answers) {
    // All answers are queued before the load begins. Their number is part of the expectation: an
    // answer left over means that the loader prompted less often than the test assumes.
    for (const std::string& answer : answers) terminal.Line(answer);
    // Comparing the descriptors before and after covers every way out of the loader, including
    // files that were opened and then refused.
    const int before = OpenDescriptors();
    const LoadOutcome outcome = LoadSaveFile(program, memory);
    EXPECT_EQ(OpenDescriptors(), before) << "a file was left open";
    EXPECT_TRUE(terminal.ScriptUsedUp());
    return outcome;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Sequences are numbered from 1 to Count, while the underlying slots are indexed from 0.
    for (int n = 1; n <= program.table.Count; ++n)
      names.push_back(program.table.Sequence(n).Name);
    return names;
  }

  // The declaration order matters: the console is built on the terminal and the program on the
  // console, and destruction runs the other way round.
  ScriptedTerminal terminal;
  text::Console console{terminal};
  store::Program program{console};
  MemoryFigures memory;
  TempDir dir;
};

TEST_F(LoadSaveFileTest, LoadsEveryFieldOfEachAcceptedRecord) {
  SaveRecord first;
  first.name = "Mus musculus";
  first.bases = "ACGTN-acgt";
  first.kind = 'N';
  first.opaque_a = {1, 2, 3, 4, 5, 6};
  first.opaque_b = {6, 5, 4, 3, 2, 1};
  first.opaque_c = 0x7F;
  first.opaque_d = 0x80;
  SaveRecord second;
  second.name = "Rattus";
  second.bases = "TT";
  second.kind = 'P';
  // The bytes behind the two counted records include both signature values. They must be ignored
  // without a message.
  const std::string path =
      Write(SaveFileBuilder().Signature(0xFE).Add(first).Add(second).Trailing(
          "trailing junk \xFD\xFE"));

  ASSERT_EQ(Load({path}), LoadOutcome::kLoaded);
  ASSERT_EQ(program.table.Count, 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Mus musculus", "Rattus"}));
  const store::SequenceRecord& one = program.table.Sequence(1);
  // Ten stored characters give a Length of 9; the tenth is still present in Bases, as the next
  // check shows.
  EXPECT_EQ(one.Length, 9);
  EXPECT_EQ(std::string(one.Bases.begin(), one.Bases.begin() + 10),
            "ACGTN-acgt");
  EXPECT_EQ(one.Kind, 'N');
  EXPECT_EQ(one.OpaqueA, first.opaque_a);
  EXPECT_EQ(one.OpaqueB, first.opaque_b);
  EXPECT_EQ(one.OpaqueC, 0x7F);
  EXPECT_EQ(one.OpaqueD, 0x80);
  EXPECT_EQ(program.table.Sequence(2).Length, 1);
  EXPECT_EQ(program.table.Sequence(2).Kind, 'P');
  // The third slot, right behind the two records loaded.
  EXPECT_EQ(program.table.slots[2], nullptr);
  EXPECT_EQ(terminal.ScreenLines(), kPrompt);
  // Every screen line ends with CR LF.
  EXPECT_EQ(terminal.screen().substr(0, 67),
            "What is the name of the AVIK Save file?    ....   <RET> to "
            "cancel\r\n");
}

// The first byte alone decides on acceptance. From then on the loader does not prompt again, so
// each case queues a single answer, and even a file that consists of nothing but a signature ends
// in a read failure.
TEST_F(LoadSaveFileTest, FailuresAfterAcceptanceStopWithTheirMessage) {
  // 4 GiB, more than the 608876394 bytes that the largest possible record count would need.
  constexpr std::uint64_t kPlenty = std::uint64_t{1} << 32;
  const SaveFileBuilder three = SaveFileBuilder()
                                    .Add("a", Bases(10))
                                    .Add("b", Bases(10))
                                    .Add("c", Bases(10));
  SaveRecord negative;
  negative.stored_length = -5;
  // Only 18000 of these characters are kept. The cut further down, at 3 + 2 + 20000, counts the
  // header, the length field and 20000 characters, and so falls into the part that is read past.
  SaveFileBuilder long_record = SaveFileBuilder().Add("long", Bases(25000));
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::uint64_t> figures;
    LoadOutcome outcome;
    std::string screen;  // after the prompt
    int count;           // records loaded
  };
  // The first figure answers a check for the whole file, which asks for room for all records but
  // one: three records need 2 * 18582 = 37164 bytes, and one byte less stops the load before any
  // record. The following figures answer a check before each record. With a single record the
  // first check needs nothing, so a figure of 0 gets through it and fails at the record itself.
  // Counts of zero or below load nothing, successfully.
  const Case cases[] = {
      {"signature only",
       "\xFD",
       {kPlenty},
       LoadOutcome::kStopped,
       kReadFailed,
       0},
      {"half a count",
       "\xFE\x01",
       {kPlenty},
       LoadOutcome::kStopped,
       kReadFailed,
       0},
      {"count of zero",
       std::string("\xFD\x00\x00", 3),
       {0},
       LoadOutcome::kLoaded,
       "",
       0},
      {"negative count", "\xFD\xFF\xFF", {0}, LoadOutcome::kLoaded, "", 0},
      {"room for all but one record",
       three.Bytes(),
       {2 * kRecord, kRecord},
       LoadOutcome::kLoaded,
       "",
       3},
      {"no room for all but one record",
       three.Bytes(),
       {2 * kRecord - 1, kRecord},
       LoadOutcome::kStopped,
       kNoRoomForFile,
       0},
      {"one record, no room for it",
       SaveFileBuilder().Add("a", Bases(10)).Bytes(),
       {0},
       LoadOutcome::kStopped,
       kNoRoomForRecord,
       0},
      {"room runs out at the second record",
       three.Bytes(),
       {2 * kRecord, kRecord, kRecord - 1},
       LoadOutcome::kStopped,
       kNoRoomForRecord,
       1},
      {"more records counted than present",
       SaveFileBuilder()
           .Count(3)
           .Add("a", Bases(10))
           .Add("b", Bases(10))
           .Bytes(),
       {kPlenty},
       LoadOutcome::kStopped,
       kReadFailed,
       2},
      {"cut in the last byte of the last record",
       SaveFileBuilder(three).TruncateAt(three.RecordOffset(4) - 1).Bytes(),
       {kPlenty},
       LoadOutcome::kStopped,
       kReadFailed,
       2},
      {"cut inside the dropped characters",
       SaveFileBuilder(long_record).TruncateAt(3 + 2 + 20000).Bytes(),
       {kPlenty},
       LoadOutcome::kStopped,
       kReadFailed,
       0},
      {"negative stored length",
       SaveFileBuilder().Add(negative).Bytes(),
       {kPlenty},
       LoadOutcome::kStopped,
       kReadFailed,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.File("case.bin");
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    terminal.ClearScreen();
    // The program is shared by all cases, and records from the case before must not be counted in
    // this one.
    program.table.Release();
    memory.figures = c.figures;
    memory.calls = 0;
    EXPECT_EQ(Load({path}), c.outcome);
    EXPECT_EQ(terminal.ScreenLines(), kPrompt + c.screen);
    if (c.outcome == LoadOutcome::kLoaded) {
      EXPECT_EQ(program.table.Count, c.count);
    } else {
      // After a stop the occupied slots are counted instead of relying on Count. Records completed
      // before the failure stay in their slots, and the one that failed holds none: with three
      // counted and two present, two are held.
      int held = 0;
      for (const auto& slot : program.table.slots) held += slot != nullptr;
      EXPECT_EQ(held, c.count);
    }
  }
}

TEST_F(LoadSaveFileTest, EmptyAnswerCancels) {
  EXPECT_EQ(Load({""}), LoadOutcome::kStopped);
  EXPECT_EQ(terminal.ScreenLines(), kPrompt);
  // Cancelling ends the load before the memory is asked about.
  EXPECT_EQ(memory.calls, 0);
}

TEST_F(LoadSaveFileTest, BlanksOnlyNameAFileThatIsNotFound) {
  // Blanks are not trimmed to an empty answer: they are looked up as a file name, which fails, and
  // it takes the second, really empty answer to cancel.
  EXPECT_EQ(Load({"   ", ""}), LoadOutcome::kStopped);
  EXPECT_EQ(terminal.ScreenLines(), kPrompt + kNotFound + kPrompt);
}

TEST_F(LoadSaveFileTest, AsksAgainUntilAFileIsAccepted) {
  // Apart from the '>' in place of a signature this is a well-formed save file, so the refusal and
  // the FASTA hint rest on the first byte alone.
  const std::string foreign = dir.File("foreign.txt");
  ASSERT_TRUE(
      SaveFileBuilder().Signature('>').Add("x", "ACGT").WriteTo(foreign));
  const std::string valid =
      Write(SaveFileBuilder().Add("one", Bases(20)).Add("two", Bases(30)));

  EXPECT_EQ(Load({dir.File("missing.sav"), foreign, valid}),
            LoadOutcome::kLoaded);
  EXPECT_EQ(terminal.ScreenLines(),
            kPrompt + kNotFound + kPrompt + kForeign + kFasta + kPrompt);
  // The record "x" of the refused file must not appear.
  EXPECT_EQ(Names(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(LoadSaveFileTest, RejectsForeignAndEmptyFilesAndAsksAgain) {
  struct Case {
    std::string bytes;
    bool fasta;  // the refusal points to the packer
  };
  // 0xFC and 0xFF are the neighbours of the two accepted signatures. An empty file is refused as
  // foreign and not reported as a read failure. A lone '>' is enough for the FASTA hint, but a
  // blank in front of it prevents the hint.
  const Case cases[] = {
      {"", false},
      {std::string(1, '\0'), false},
      {"\xFC\x01\x00", false},
      {"\xFF\x01\x00", false},
      {"N", false},
      {"\x0D\x0A", false},
      {">seq1\nACGT\n", true},
      {">", true},
      {" >seq1\nACGT\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const std::string path = dir.File("foreign.bin");
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    terminal.ClearScreen();
    // The empty answer serves the prompt that follows the refusal and ends the load.
    EXPECT_EQ(Load({path, ""}), LoadOutcome::kStopped);
    EXPECT_EQ(terminal.ScreenLines(),
              kPrompt + kForeign + (c.fasta ? kFasta : "") + kPrompt);
  }
}

TEST_F(LoadSaveFileTest, RejectsWhatIsNotARegularFile) {
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // All three exist, so the answer is that they are no save files rather than that they were not
  // found. The FIFO has no writer and /dev/zero has no end, so waiting for either would hang the
  // test.
  for (const std::string& path : {dir.path(), fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    terminal.ClearScreen();
    EXPECT_EQ(Load({path, ""}), LoadOutcome::kStopped);
    EXPECT_EQ(terminal.ScreenLines(), kPrompt + kForeign + kPrompt);
  }
}

TEST_F(LoadSaveFileTest, OpensAReadOnlyFile) {
  const std::string path = Write(SaveFileBuilder().Add("ro", Bases(5)));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(Load({path}), LoadOutcome::kLoaded);
  EXPECT_EQ(Names(), std::vector<std::string>{"ro"});
}

TEST_F(LoadSaveFileTest, NamesAreUsedAsTypedAndWhole) {
  // The directory is needed by "./sub/../lower.sav" as well, since the path is resolved through
  // it.
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0700), 0);
  const SaveFileBuilder file = SaveFileBuilder().Add("s", Bases(5));
  Write(file, "sub/data.sav");
  Write(file, "lower.sav");
  // A name of 84 characters whose first 79 name another save file: the
  // whole name is opened, never the shorter one.
  const std::string short_name(79, 'n');
  const std::string long_name = short_name + "xyzzy";
  Write(SaveFileBuilder().Add("the 79", Bases(5)), short_name);
  Write(SaveFileBuilder().Add("the 84", Bases(5)), long_name);
  const std::string longest(255, 'w');
  Write(SaveFileBuilder().Add("the 255", Bases(5)), longest);
  struct Case {
    std::string answer;
    const char* sequence;  // null: not found
  };
  // "lower" shows that no extension is added, "LOWER.SAV" that letter case is kept, and the name
  // with a leading blank that it is not trimmed. short_name + "xyz" has 82 characters and names no
  // file, although its first 79 do: a shortened name would load "the 79" instead of failing.
  const Case cases[] = {
      {"sub/data.sav", "s"},
      {"./sub/../lower.sav", "s"},
      {"lower.sav", "s"},
      {"LOWER.SAV", nullptr},
      {"lower", nullptr},
      {" lower.sav", nullptr},
      {short_name, "the 79"},
      {long_name, "the 84"},
      {short_name + "xyz", nullptr},
      {longest, "the 255"},
  };
  std::error_code error;
  const std::filesystem::path home = std::filesystem::current_path(error);
  ASSERT_FALSE(error);
  // The answers are relative names, so they need this working directory. It belongs to the whole
  // process, which is why the former one is noted first and set again after the loop.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    terminal.ClearScreen();
    if (c.sequence != nullptr) {
      EXPECT_EQ(Load({c.answer}), LoadOutcome::kLoaded);
      EXPECT_EQ(terminal.ScreenLines(), kPrompt);
      ASSERT_EQ(program.table.Count, 1);
      EXPECT_EQ(program.table.Sequence(1).Name, c.sequence);
      EXPECT_TRUE(program.save_file.known);
    } else {
      EXPECT_EQ(Load({c.answer, ""}), LoadOutcome::kStopped);
      EXPECT_EQ(terminal.ScreenLines(), kPrompt + kNotFound + kPrompt);
    }
  }
  ASSERT_EQ(::chdir(home.c_str()), 0);
}

TEST_F(LoadSaveFileTest, LengthIsStoredLengthLessOneUpTo18000) {
  struct Case {
    std::size_t stored;
    int length;  // 0: the record is dropped
  };
  // The stored length is first capped at 18000 and then reduced by one, so 18000, 18001 and 25000
  // all give 17999. With 0 or 1 stored nothing would remain, and the record is dropped.
  const Case cases[] = {{0, 0},        {1, 0},         {2, 1},
                        {500, 499},    {18000, 17999}, {18001, 17999},
                        {25000, 17999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string bases = Bases(c.stored);
    const std::string path =
        Write(SaveFileBuilder().Add("probe", bases).Add("next", Bases(8)));
    terminal.ClearScreen();
    ASSERT_EQ(Load({path}), LoadOutcome::kLoaded);
    if (c.length == 0) {
      // The record after the dropped one moves up to number 1.
      EXPECT_EQ(Names(), std::vector<std::string>{"next"});
      continue;
    }
    ASSERT_EQ(Names(), (std::vector<std::string>{"probe", "next"}));
    const store::SequenceRecord& probe = program.table.Sequence(1);
    EXPECT_EQ(probe.Length, c.length);
    // The character just past Length is still stored.
    const std::size_t kept = static_cast<std::size_t>(c.length) + 1;
    EXPECT_EQ(std::string(probe.Bases.begin(), probe.Bases.begin() + kept),
              bases.substr(0, kept));
    // Eight characters less one. This holds only if reading went on exactly behind the characters
    // that were skipped.
    EXPECT_EQ(program.table.Sequence(2).Length, 7);
  }
}

TEST_F(LoadSaveFileTest, DropsOtherKindsAndReusesTheirSlots) {
  const unsigned char signatures[] = {0xFD, 0xFE};
  for (const unsigned char signature : signatures) {
    SCOPED_TRACE(int{signature});
    SaveFileBuilder builder;
    builder.Signature(signature);
    // The accepted kinds are at positions 1, 4 and 8; the lower-case 'n' and 'p' are dropped like
    // any other letter.
    const char kinds[] = "NnTPASpN";
    for (int k = 0; k < 8; ++k)
      builder.Add("k" + std::to_string(k + 1), Bases(12),
                  static_cast<unsigned char>(kinds[k]));
    const std::string path = Write(builder);
    terminal.ClearScreen();
    ASSERT_EQ(Load({path}), LoadOutcome::kLoaded);
    EXPECT_EQ(Names(), (std::vector<std::string>{"k1", "k4", "k8"}));
    EXPECT_EQ(program.table.Sequence(2).Kind, 'P');
    // Three of eight records were accepted and they fill slots 0 to 2 without gaps, so the fourth
    // slot must be empty.
    EXPECT_EQ(program.table.slots[3], nullptr);
  }
}

TEST_F(LoadSaveFileTest, StopsAtTheTwentySecondAcceptedRecord) {
  struct Case {
    const char* label;
    std::string after;  // kinds of records after 21 accepted ones
    LoadOutcome outcome;
    std::string screen;
  };
  // The limit applies to accepted records and not to the count in the header: "Sn" makes 23
  // records in the file and still loads, while with "TAP" the final P is the 22nd accepted one and
  // stops the load.
  const Case cases[] = {
      {"exactly 21", "", LoadOutcome::kLoaded, ""},
      {"dropped ones after 21", "Sn", LoadOutcome::kLoaded, ""},
      {"a 22nd", "N", LoadOutcome::kStopped, kTooMany},
      {"a 22nd after dropped ones", "TAP", LoadOutcome::kStopped, kTooMany},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SaveFileBuilder builder;
    // Two characters are the fewest with which a record is kept, at a Length of 1.
    for (int k = 1; k <= 21; ++k) builder.Add("s" + std::to_string(k), "AC");
    for (const char kind : c.after)
      builder.Add("late", "ACGT", static_cast<unsigned char>(kind));
    const std::string path = Write(builder);
    terminal.ClearScreen();
    EXPECT_EQ(Load({path}), c.outcome);
    EXPECT_EQ(terminal.ScreenLines(), kPrompt + c.screen);
    if (c.outcome == LoadOutcome::kLoaded) {
      EXPECT_EQ(program.table.Count, 21);
      EXPECT_EQ(program.table.Sequence(21).Name, "s21");
    }
  }
}

// Serves one file from memory whose close fails.
class FailingCloseFiles : public FileOpener {
 public:
  explicit FailingCloseFiles(std::string bytes) : bytes_(std::move(bytes)) {}
  // Ignores the name and gives out a fresh source at every call, so any non-empty answer reaches
  // the same file.
  OpenStatus Open(const std::string&,
                  std::unique_ptr<ByteSource>& file) override {
    auto source = std::make_unique<MemorySource>(bytes_);
    // Must come before the move, after which `source` is null and the file is reachable only as a
    // ByteSource.
    source->FailClose();
    file = std::move(source);
    return OpenStatus::kOpened;
  }

 private:
  std::string bytes_;
};

TEST_F(LoadSaveFileTest, CloseFailureStops) {
  FailingCloseFiles files(SaveFileBuilder().Add("a", Bases(9)).Bytes());
  terminal.Line("anything");
  // Called directly, because Load() does not take an opener. The file is complete and valid, so
  // the failing close alone turns the load into a stop.
  EXPECT_EQ(LoadSaveFile(program, memory, files), LoadOutcome::kStopped);
  EXPECT_EQ(terminal.ScreenLines(),
            kPrompt + "I/O error on file close.  ABORTING\n");
}

// Opens real files, but cuts each one short right after its first byte was
// read: the file shrinks once it has been accepted.
class ShrinkingFiles : public FileOpener {
 public:
  explicit ShrinkingFiles(off_t size) : size_(size) {}
  OpenStatus Open(const std::string& name,
                  std::unique_ptr<ByteSource>& file) override {
    auto real = std::make_unique<PosixFileSource>();
    const OpenStatus status = real->Open(name);
    // Only an opened file is wrapped. For every other status `file` is left as it was and the
    // status is passed on.
    if (status == OpenStatus::kOpened)
      file = std::make_unique<Shrinking>(std::move(real), name, size_);
    return status;
  }

 private:
  // Passes reads and the close on to the real source and shortens the file once on the way. The
  // cut goes through the path while the real source holds the same file open, so its later reads
  // meet the new end.
  class Shrinking : public ByteSource {
   public:
    Shrinking(std::unique_ptr<ByteSource> real, std::string name, off_t size)
        : real_(std::move(real)), name_(std::move(name)), size_(size) {}
    bool Read(std::span<unsigned char> bytes) override {
      const bool ok = real_->Read(bytes);
      // The cut follows the read, so the first read still sees the full file. Calls are counted,
      // not bytes: the file is accepted beforehand only because the loader's first read takes no
      // more than the signature.
      if (reads_++ == 0) {
        EXPECT_EQ(::truncate(name_.c_str(), size_), 0);
      }
      return ok;
    }
    bool Close() override { return real_->Close(); }

   private:
    std::unique_ptr<ByteSource> real_;
    std::string name_;
    off_t size_;
    int reads_ = 0;
  };
  off_t size_;
};

TEST_F(LoadSaveFileTest, FileThatShrinksAfterAcceptanceFailsToRead) {
  const std::string path =
      Write(SaveFileBuilder().Add("a", Bases(300)).Add("b", Bases(300)));
  // Leaves 103 bytes: the header of 3, the length field of 2 and 98 of the first record's 300
  // characters, so the load fails within the first record.
  ShrinkingFiles files(3 + 100);
  terminal.Line(path);
  // Load() would do this check, but it cannot be given the opener, so it is repeated here.
  const int before = OpenDescriptors();
  EXPECT_EQ(LoadSaveFile(program, memory, files), LoadOutcome::kStopped);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(terminal.ScreenLines(), kPrompt + kReadFailed);
}

}  // namespace
}  // namespace peltrix::savefile
