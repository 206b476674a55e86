/*
 * Checks TextOutput bound to a terminal and to a disk file, along with the pending error number
 * that both report through. A device gets the text of each write step as the step ends, while a
 * file gets full 128-byte buffers and the rest at Close. Most failures show up as a stored number
 * rather than a result, so tests fetch it to read and clear it before the next step. Create and
 * Close act even with an error pending, but the write steps then do nothing.
 */
#include "text/text_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "text/fields.h"
#include "text/io_error.h"
#include "text/program_stop.h"

namespace peltrix::text {
namespace {

// Records every delivery to the screen separately.
class RecordingTerminal : public Terminal {
 public:
  // The tests with this terminal only write, so both reads just report the end of input.
  int ReadLineByte() override { return kEndOfInput; }
  int ReadKeyByte() override { return kEndOfInput; }
  int Write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return 0;
  }
  void ClearToLineEnd() override {}

  std::vector<std::string> writes;
};

class TextOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetIoError(0);
    ClearBreak();
    // Without a temporary directory the file tests would work on wrong paths, so the setup stops
    // here.
    ASSERT_FALSE(dir_.path().empty());
  }
  // The pending number outlives the fixture; clearing it keeps a failed test from holding back
  // writes in the next one.
  void TearDown() override { SetIoError(0); }

  std::string Path(const std::string& name) const { return dir_.File(name); }

  static std::string Contents(const std::string& path) {
    return testing::ReadFileBytes(path);
  }

  testing::TempDir dir_;
};

// ---------------------------------------------------------------------------
// The pending error

TEST(IoError, FetchGivesThePendingNumberAndClearsIt) {
  // PendingIoError only looks at the number, while FetchIoError also sets it back to 0, so a
  // second fetch gives 0.
  SetIoError(0);
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(FetchIoError(), 0);
  SetIoError(105);
  EXPECT_EQ(PendingIoError(), 105);
  EXPECT_EQ(FetchIoError(), 105);
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(FetchIoError(), 0);
}

TEST(IoError, ErrnoValuesMapToProgramNumbers) {
  // ENOSPC and EDQUOT share 101, while values without a program number of their own, such as EIO
  // and EMFILE, pass through unchanged.
  const struct {
    int errno_value;
    int expected;
  } cases[] = {
      {ENOSPC, 101}, {EDQUOT, 101}, {EROFS, 150}, {EACCES, 13},
      {ENOENT, 2},   {EISDIR, 21},  {EIO, EIO},   {EMFILE, EMFILE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errno_value);
    EXPECT_EQ(ErrorNumberFromErrno(c.errno_value), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Devices

TEST_F(TextOutputTest, DeviceReceivesEachStepAtItsEnd) {
  RecordingTerminal terminal;
  TextOutput screen;
  screen.BindDevice(terminal);
  EXPECT_TRUE(screen.is_device());
  screen.Create();
  ASSERT_TRUE(screen.is_open());
  WriteText(screen, "Name? ", 0);
  // The prompt has no line end, yet it is already on the screen when its step returns.
  ASSERT_EQ(terminal.writes.size(), 1u);
  WriteInteger(screen, 42, 4);
  WriteReal(screen, 1.5, 7, 3);
  WriteChar(screen, 'x', 0);
  WriteLineEnd(screen);
  // The widths count the whole field: 42 in 4 gets two spaces, and 1.5 with 3 decimals is "1.500",
  // which gets two in 7.
  const std::vector<std::string> expected = {"Name? ", "  42", "  1.500", "x",
                                             "\r\n"};
  EXPECT_EQ(terminal.writes, expected);
  EXPECT_EQ(PendingIoError(), 0);
}

TEST_F(TextOutputTest, DeviceGetsALongFieldWholeAndInOrder) {
  testing::ScriptedTerminal terminal;
  TextOutput screen;
  screen.BindDevice(terminal);
  screen.Create();
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  // 300 characters in a field of 310 give 10 leading spaces. The text is longer than the 128-byte
  // buffer, so it cannot go through in a single filling. Only the joined screen is compared, so
  // the number of deliveries is left open.
  WriteText(screen, text, 310);
  WriteText(screen, "end", 0);
  EXPECT_EQ(terminal.screen(), std::string(10, ' ') + text + "end");
}

TEST_F(TextOutputTest, DeviceIgnoresFailedScreenWrites) {
  testing::ScriptedTerminal terminal;
  TextOutput screen;
  screen.BindDevice(terminal);
  screen.Create();
  terminal.FailWrites(EIO);
  // A failed screen write stores no error and its text is dropped: the next step shows "seen"
  // alone, without a late "lost".
  WriteText(screen, "lost", 0);
  EXPECT_EQ(PendingIoError(), 0);
  terminal.FailWrites(0);
  WriteText(screen, "seen", 0);
  EXPECT_EQ(terminal.screen(), "seen");
}

TEST_F(TextOutputTest, BreakKeyActsOnTheNextScreenWrite) {
  // Shows each screen delivery on the standard error, for the exit check.
  class EchoTerminal : public RecordingTerminal {
   public:
    int Write(std::string_view bytes) override {
      std::fprintf(stderr, "<%.*s>", static_cast<int>(bytes.size()),
                   bytes.data());
      return 0;
    }
  };
  EchoTerminal terminal;
  TextOutput screen;
  screen.BindDevice(terminal);
  screen.Create();
  // The pattern is anchored at both ends, so exactly one delivery is accepted, the caret with its
  // line end. Any part of "prompt" on the screen would fail the match.
  EXPECT_EXIT(
      {
        NoteBreak();
        WriteText(screen, "prompt", 0);
        std::_Exit(0);  // not reached: the write stops the program
      },
      ::testing::ExitedWithCode(kBreakExitCode), "^<\\^C\r\n>$");
  // The break was noted in the child process, so the parent must still have none pending.
  EXPECT_FALSE(BreakPending());
}

// ---------------------------------------------------------------------------
// Disk files

TEST_F(TextOutputTest, FileReceivesFullBuffersThenTheRestAtClose) {
  const std::string path = Path("report.txt");
  TextOutput file;
  file.BindFile(path);
  EXPECT_FALSE(file.is_device());
  EXPECT_EQ(file.name(), path);
  file.Create();
  ASSERT_TRUE(file.is_open());
  ASSERT_EQ(PendingIoError(), 0);
  EXPECT_EQ(Contents(path), "");

  std::string expected;
  for (int i = 0; i < 12; ++i) {  // 12 lines of 10 bytes, 8 bytes short
    // Eight columns and the two bytes of the line end make 10 bytes, so 12 lines make 120 and the
    // next text brings the total to the buffer's 128.
    WriteInteger(file, i, 8);
    WriteLineEnd(file);
    // One space fewer from 10 on, where the number takes two of the eight columns.
    expected += std::string(7 - (i >= 10), ' ') + std::to_string(i) + "\r\n";
  }
  WriteText(file, "12345678", 0);  // exactly fills the buffer
  expected += "12345678";
  EXPECT_EQ(Contents(path), "") << "nothing before the buffer overflows";
  // Byte 129 does not fit, so the 128 before it are written and the '!' starts the next buffer.
  WriteChar(file, '!', 0);
  expected += "!";
  EXPECT_EQ(Contents(path), expected.substr(0, TextOutput::kBufferSize));

  const std::string tail(300, 'y');
  WriteText(file, tail, 0);
  expected += tail;
  // There are now 129 + 300 = 429 bytes. Three buffers, 384 bytes, are on disk and the last 45
  // wait for the close.
  EXPECT_EQ(Contents(path), expected.substr(0, 3 * TextOutput::kBufferSize));
  file.Close();
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(Contents(path), expected) << "no end mark, no line end added";
}

TEST_F(TextOutputTest, CreateEmptiesAnExistingFile) {
  const std::string path = Path("old.txt");
  // The temporary stream is destroyed at the end of this statement, so the old contents are on
  // disk before Create empties the file.
  std::ofstream(path) << "old contents";
  TextOutput file;
  file.BindFile(path);
  file.Create();
  WriteText(file, "new", 0);
  file.Close();
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(Contents(path), "new");
}

TEST_F(TextOutputTest, CreatingAnOpenFileClosesItFirst) {
  const std::string path = Path("twice.txt");
  const int before = testing::OpenDescriptors();
  TextOutput file;
  file.BindFile(path);
  for (int i = 0; i < 5; ++i) {
    file.Create();
    WriteText(file, "line", 0);
  }
  // Five creates leave one descriptor more than before, so each create released the one before it.
  // The file ends up with a single "line" because each create also empties it.
  EXPECT_EQ(testing::OpenDescriptors(), before + 1);
  file.Close();
  EXPECT_EQ(testing::OpenDescriptors(), before);
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(Contents(path), "line");
}

TEST_F(TextOutputTest, RebindingAnOpenOutputClosesItFirst) {
  testing::ScriptedTerminal terminal;
  TextOutput output;
  output.BindFile(Path("first.txt"));
  output.Create();
  WriteText(output, "first", 0);
  output.BindDevice(terminal);
  EXPECT_FALSE(output.is_open());
  // The text was still in the buffer when the output was rebound, so finding it on disk shows that
  // rebinding closes in full and does not merely drop the file.
  EXPECT_EQ(Contents(Path("first.txt")), "first");
  output.Create();
  WriteText(output, "screen", 0);
  output.BindFile(Path("second.txt"));
  EXPECT_FALSE(output.is_open());
  EXPECT_FALSE(output.is_device());
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(terminal.screen(), "screen");
}

TEST_F(TextOutputTest, DestructionReleasesTheFileWithoutWritingTheBuffer) {
  const std::string path = Path("lost.txt");
  const int before = testing::OpenDescriptors();
  {
    TextOutput file;
    file.BindFile(path);
    file.Create();
    // Thirteen bytes stay well within the buffer, so nothing reaches the disk before the
    // destructor runs. Callers that want the text must call Close.
    WriteText(file, "never written", 0);
  }
  EXPECT_EQ(testing::OpenDescriptors(), before);
  EXPECT_EQ(Contents(path), "");
  EXPECT_EQ(PendingIoError(), 0);
}

TEST_F(TextOutputTest, LongNamesAreTakenWhole) {
  // With its ending the name has 124 bytes, long but within the 255 that common file systems allow
  // for one name.
  std::string name(120, 'n');
  name += ".txt";
  const std::string path = Path(name);
  TextOutput file;
  file.BindFile(path);
  EXPECT_EQ(file.name(), path);
  file.Create();
  WriteText(file, "whole", 0);
  file.Close();
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(Contents(path), "whole");
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(TextOutputTest, CreateFailuresStoreTheSystemNumber) {
  mkdir(Path("folder").c_str(), 0777);
  const struct {
    std::string name;
    int expected;
  } cases[] = {
      {Path("missing/report.txt"), ENOENT},
      {Path("folder"), EISDIR},
      {"", ENOENT},
      // A zero byte would otherwise name a shorter path.
      {Path("a") + std::string(1, '\0') + "b", EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from 0, so the number fetched at its end can only come from its own Create.
    SetIoError(0);
    TextOutput file;
    file.BindFile(c.name);
    file.Create();
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(FetchIoError(), c.expected);
  }
  // Looks on the disk as well: a name cut at its zero byte would have left a file here.
  EXPECT_NE(access(Path("a").c_str(), F_OK), 0);
}

TEST_F(TextOutputTest, CreateIsNotHeldBackByAPendingError) {
  const std::string path = Path("report.txt");
  SetIoError(42);
  TextOutput file;
  file.BindFile(path);
  file.Create();
  EXPECT_TRUE(file.is_open());
  // A create that succeeds opens the file but leaves the earlier number in place.
  EXPECT_EQ(PendingIoError(), 42);
  EXPECT_EQ(access(path.c_str(), F_OK), 0);

  // A failing create stores its own number over the pending one.
  TextOutput other;
  other.BindFile(Path("missing/x"));
  other.Create();
  EXPECT_EQ(FetchIoError(), ENOENT);
  file.Close();
}

TEST_F(TextOutputTest, ClosingAnOutputThatIsNotOpenStores103) {
  testing::ScriptedTerminal terminal;
  TextOutput never_created;
  never_created.BindFile(Path("never.txt"));
  never_created.Close();
  EXPECT_EQ(FetchIoError(), kFileNotOpen);
  // Closing an output that was bound but never created must not create its file either.
  EXPECT_NE(access(Path("never.txt").c_str(), F_OK), 0);

  TextOutput file;
  file.BindFile(Path("once.txt"));
  file.Create();
  file.Close();
  EXPECT_EQ(FetchIoError(), 0);
  file.Close();
  EXPECT_EQ(FetchIoError(), kFileNotOpen);

  TextOutput device;
  device.BindDevice(terminal);
  device.Create();
  device.Close();
  EXPECT_EQ(FetchIoError(), 0);
  // A device follows the same rule as a file: the first close succeeds and the second finds
  // nothing open.
  device.Close();
  EXPECT_EQ(FetchIoError(), kFileNotOpen);
}

TEST_F(TextOutputTest, WritingAClosedOutputStores105) {
  testing::ScriptedTerminal terminal;
  TextOutput device;
  device.BindDevice(terminal);
  TextOutput file;
  file.BindFile(Path("closed.txt"));
  file.Create();
  file.Close();
  ASSERT_EQ(FetchIoError(), 0);
  // The device was bound but never created and the file was closed again; both count as not open
  // for output.
  for (TextOutput* output : {&device, &file}) {
    WriteText(*output, "x", 3);
    // The fetch also clears the number. Left pending, it would hold back the line end below, and
    // that step could not show an error of its own.
    EXPECT_EQ(FetchIoError(), kFileNotOpenForOutput);
    WriteLineEnd(*output);
    EXPECT_EQ(FetchIoError(), kFileNotOpenForOutput);
  }
  EXPECT_EQ(terminal.screen(), "");
  EXPECT_EQ(Contents(Path("closed.txt")), "");
}

TEST_F(TextOutputTest, ALineWrittenWithAnErrorPendingChangesNothing) {
  testing::ScriptedTerminal terminal;
  TextOutput device;
  device.BindDevice(terminal);
  device.Create();
  TextOutput file;
  file.BindFile(Path("report.txt"));
  file.Create();
  // Never bound or created, so writing to it would normally store an error. The 7 must survive
  // that too.
  TextOutput closed;
  WriteText(file, "kept", 0);

  SetIoError(7);
  for (TextOutput* output : {&device, &file, &closed}) {
    // Longer than the buffer, so a step that was not held back would leave bytes in the report
    // file at once.
    WriteText(*output, std::string(200, 'z'), 0);
    WriteChar(*output, 'c', 2);
    WriteInteger(*output, 12, 5);
    WriteReal(*output, 0.5, 6, 2);
    WriteLineEnd(*output);
    EXPECT_EQ(PendingIoError(), 7);
  }
  EXPECT_EQ(terminal.screen(), "");
  EXPECT_EQ(Contents(Path("report.txt")), "");

  // Closing is not held back: the buffer still goes out, and the pending
  // number stays as it was.
  file.Close();
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(PendingIoError(), 7);
  EXPECT_EQ(Contents(Path("report.txt")), "kept");
}

// Nothing but a regular file is written, and nothing at the name can hold
// the create: a FIFO with or without a reader, a device and a socket are
// refused as a name that cannot be created, and stay what they were.
TEST_F(TextOutputTest, OnlyARegularFileIsCreated) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  // The system lets a writer open a FIFO that has a reader, so the refusal expected for this one
  // cannot come from a missing reader.
  ASSERT_EQ(::mkfifo(Path("read_fifo").c_str(), 0644), 0);
  const int reader =
      ::open(Path("read_fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = Path("socket");
  // Strictly less, so a zero byte still follows the path: copy writes none, and the zeroed address
  // supplies it.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address),
      0);
  ASSERT_TRUE(testing::WriteFileBytes(Path("target"), "old"));
  ASSERT_EQ(::symlink(Path("fifo").c_str(), Path("to_fifo").c_str()), 0);
  ASSERT_EQ(::symlink(Path("target").c_str(), Path("to_target").c_str()), 0);

  struct Case {
    std::string name;
    int error;  // 0: created
  };
  // Links are followed: the one to a FIFO is refused like the FIFO itself, and the one to a
  // regular file is written through.
  const Case cases[] = {
      {Path("fifo"), ENXIO},    {Path("read_fifo"), ENXIO},
      {Path("to_fifo"), ENXIO}, {"/dev/null", ENXIO},
      {"/dev/full", ENXIO},     {socket_path, ENXIO},
      {dir_.path(), EISDIR},    {Path("to_target"), 0},
  };
  // Counted with the reader and the listener already open, so only descriptors left by the refused
  // creates would show.
  const int before = testing::OpenDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextOutput file;
    file.BindFile(c.name);
    file.Create();
    EXPECT_EQ(FetchIoError(), c.error);
    EXPECT_EQ(file.is_open(), c.error == 0);
    if (file.is_open()) {
      WriteText(file, "new", 0);
      file.Close();
      EXPECT_EQ(FetchIoError(), 0);
    }
  }
  EXPECT_EQ(testing::OpenDescriptors(), before);
  // What refused a FIFO left no byte in it and no file in its place.
  char byte;
  // A result of 0 means that the FIFO is empty and no writer holds it; a writer still open would
  // make this nonblocking read fail instead.
  EXPECT_EQ(::read(reader, &byte, 1), 0);
  struct stat status {};
  ASSERT_EQ(::stat(Path("fifo").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  // Uses lstat to look at the link itself: the create wrote into its target and did not replace
  // the link with a new file.
  ASSERT_EQ(::lstat(Path("to_target").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(Contents(Path("target")), "new");
  ::close(reader);
  ::close(listener);
}

// A file that may not grow stands in for a full disk: a regular file whose
// writes fail. The failure's number is the system's (EFBIG here; a full disk
// gives 101 by the mapping above).
TEST_F(TextOutputTest, AWriteRefusedByTheSystemFailsAtClose) {
  const testing::FileSizeLimit limit(testing::FileSizeLimit::kSmall);
  TextOutput file;
  file.BindFile(Path("limited.txt"));
  file.Create();
  ASSERT_TRUE(file.is_open()) << FetchIoError();
  // The 100 bytes fit in the buffer, so nothing is written yet and the failure can only appear at
  // the close.
  WriteText(file, std::string(100, 'a'), 0);
  EXPECT_EQ(PendingIoError(), 0);
  file.Close();
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(FetchIoError(), EFBIG);
}

TEST_F(TextOutputTest, AWriteRefusedByTheSystemFailsWhenTheBufferOverflows) {
  const testing::FileSizeLimit limit(0);
  TextOutput file;
  file.BindFile(Path("limited.txt"));
  file.Create();
  ASSERT_TRUE(file.is_open()) << FetchIoError();
  // Fills the buffer exactly without writing it. The one byte after it forces the first write,
  // which the limit of 0 refuses.
  WriteText(file, std::string(TextOutput::kBufferSize, 'a'), 0);
  EXPECT_EQ(PendingIoError(), 0);
  WriteText(file, "b", 0);
  EXPECT_EQ(PendingIoError(), EFBIG);
  // The failed step left nothing behind for the close to write.
  file.Close();
  EXPECT_EQ(FetchIoError(), EFBIG);
  // Gives "not open", so the first close did close the output although its write had failed.
  file.Close();
  EXPECT_EQ(FetchIoError(), kFileNotOpen);
}

TEST_F(TextOutputTest, FailedWriteAtCloseStillClosesAndKeepsItsError) {
  const int before = testing::OpenDescriptors();
  const testing::FileSizeLimit limit(0);
  TextOutput file;
  file.BindFile(Path("limited.txt"));
  file.Create();
  ASSERT_TRUE(file.is_open()) << FetchIoError();
  WriteText(file, "data", 0);
  SetIoError(7);  // the close's own failure goes over a pending number
  file.Close();
  EXPECT_FALSE(file.is_open());
  // A successful close leaves a pending number alone, but here the close's own failure replaces
  // the 7.
  EXPECT_EQ(FetchIoError(), EFBIG);
  EXPECT_EQ(testing::OpenDescriptors(), before);
}

// The first write at or past offset `fail_from` fails with EIO, a write
// across it taking the bytes before it; later writes succeed again.
off_t fail_from = 0;
bool failed = false;
ssize_t FailingWrite(int fd, const void* bytes, std::size_t size) {
  // Moving by 0 from the current position only reports where the next byte goes.
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  if (offset >= fail_from && !failed) {
    failed = true;
    errno = EIO;
    return -1;
  }
  // Shortens the write to stop at the limit: with fail_from 100, 128 bytes at offset 0 become 100,
  // and the next write starts at 100 and fails.
  if (offset + static_cast<off_t>(size) > fail_from && !failed) {
    size = static_cast<std::size_t>(fail_from - offset);
  }
  return ::write(fd, bytes, size);
}

TEST_F(TextOutputTest, UnmarkedStepsOfAFatalOutputFailAsTheyDoUngathered) {
  // Steps that no check follows before the close: whether their buffers are
  // gathered or written each at once, the file and the pending error at the
  // close are the same, wherever the write fails (also past the most that
  // is gathered at once), and a step after the failure leaves nothing for
  // the close to write.
  struct Case {
    std::size_t steps;
    off_t fail_from;
  };
  // The steps make 300 or 40000 bytes. The limits fall at the start, inside a buffer (100, 200),
  // on a buffer's edge (128) and in the last 64 bytes that wait for the close (39950 of 40000).
  // With 10000 for 3 steps and 1 << 20 for 400, the failure is never reached.
  const Case cases[] = {{3, 0},       {3, 100},     {3, 128},      {3, 200},
                        {3, 10000},   {400, 0},     {400, 20000},  {400, 32768},
                        {400, 33000}, {400, 39950}, {400, 1 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.steps) + " steps, failing from " +
                 std::to_string(c.fail_from));
    fail_from = c.fail_from;
    SetFileWriteForTesting(FailingWrite);
    std::string contents[2];
    int errors[2];
    // Used as an index too: 0 holds the plain run and 1 the gathered one.
    for (const bool gather : {false, true}) {
      SetFileGatheringForTesting(gather);
      // The failure happens once per run, so without this reset the second run would meet none.
      failed = false;
      const std::string path = Path(gather ? "gathered.txt" : "plain.txt");
      TextOutput file(TextOutput::Failures::kFatal);
      file.BindFile(path);
      file.Create();
      ASSERT_TRUE(file.is_open()) << FetchIoError();
      for (std::size_t k = 0; k < c.steps; ++k) {
        // The letter changes with every step, so a step that is lost, repeated or out of order
        // changes the contents and not just their size.
        WriteText(file, std::string(100, static_cast<char>('a' + k % 26)), 0);
      }
      file.Close();
      errors[gather] = FetchIoError();
      contents[gather] = Contents(path);
    }
    // Both settings outlast the output, so they are put back before anything else writes a file.
    SetFileWriteForTesting(nullptr);
    SetFileGatheringForTesting(true);
    EXPECT_EQ(errors[1], errors[0]);
    // Compares with EXPECT_TRUE and prints the sizes, since a mismatch could otherwise print up to
    // 40000 bytes twice.
    EXPECT_TRUE(contents[1] == contents[0])
        << contents[1].size() << " bytes gathered, " << contents[0].size()
        << " plain";
    // An error is due exactly when the limit lies inside the text: 200 is below 300 and fails,
    // 10000 is not and stores nothing.
    EXPECT_EQ(errors[0] != 0, c.fail_from < static_cast<off_t>(c.steps * 100));
  }
}

}  // namespace
}  // namespace peltrix::text
