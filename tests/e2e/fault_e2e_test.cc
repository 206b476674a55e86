// The built program on a pseudo-terminal when something goes wrong: a matrix
// file that cannot be created, output names that stand for no regular file,
// a matrix file that would be the save file, the break key in the middle of
// a pass, save-file names that name no regular file, and names holding
// control bytes. Each case checks what the user sees, the exit code and what
// is left on disk.
//
// A save file that shrinks after it was accepted is not driven from here:
// the program reads it to the end right after accepting it, with no prompt
// in between, so no test can change it at a known moment. The loader's own
// tests feed it a source that ends early.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/pty_session.h"
#include "support/save_file_builder.h"
#include "support/screen_texts.h"
#include "support/temp_dir.h"

namespace peltrix {
namespace {

using testing::DirectoryEntries;
using testing::EscapeBytes;
using testing::FileIsPresent;
using testing::kClosingLine;
using testing::kGapPrompt;
using testing::kLowerQuestion;
using testing::kNotASaveFile;
using testing::kReportPrompt;
using testing::kSavePrompt;
using testing::kUpperQuestion;
using testing::kWholeLengthPrompt;
using testing::Occurrences;
using testing::ProcessEnd;
using testing::PtySession;
using testing::ReadFileBytes;
using testing::SameTerminalSettings;
using testing::SaveFileBuilder;
using testing::TempDir;

constexpr char kWholeLine[] = "Whole sequence analyzed\r\n";

// A report file is written out in blocks of this many bytes.
constexpr std::size_t kBufferSize = 128;

// Generous: the sanitizer build runs the long pass several times slower.
constexpr int kLongPassMs = 120000;

// What a report file holds when the program stops with `written` bytes put
// into it: every full buffer but the last is out, the last is lost (a full
// buffer goes out only when the next byte comes).
std::size_t WrittenOut(std::size_t written) {
  return written == 0 ? 0 : (written - 1) / kBufferSize * kBufferSize;
}

bool IsEmptyDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error) &&
         std::filesystem::is_empty(path, error);
}

SaveFileBuilder ThreeSequences() {
  return SaveFileBuilder()
      .Add("alpha", "ACGTACGTACGTACGTACGTACGTACGTAC")
      .Add("beta", "ACGTACGAACGTACGTAC-TACGTACCTAC")
      .Add("gamma", "ACGTAC-TACGTACGTGCGTAC--ACGTTC");
}

// Twenty-one sequences of 17,999 positions with long names and scattered
// gaps: a listing of several buffers and a long report behind it.
SaveFileBuilder TwentyOneLongSequences() {
  SaveFileBuilder builder;
  unsigned state = 12345;
  for (int number = 1; number <= 21; ++number) {
    std::string bases(18000, 'A');
    for (char& base : bases) {
      state = state * 1103515245u + 12345u;
      base = "ACGTACGTACGTACG-"[(state >> 16) & 15];
    }
    char name[64];
    std::snprintf(name, sizeof name, "specimen %02d of the long fixture run",
                  number);
    builder.Add(name, bases);
  }
  return builder;
}

// A session of the program in `dir`, up to the report question, with the
// save file SAVE.SAV already written there.
class Session {
 public:
  explicit Session(const TempDir& dir) : dir_(dir) {}

  void StartAtReportPrompt(std::string_view save_file = "SAVE.SAV") {
    ASSERT_TRUE(pty_.Start({PELTRIX_BINARY}, dir_.path()));
    ASSERT_TRUE(pty_.WaitFor(kGapPrompt));
    pty_.SendLine("-");
    ASSERT_TRUE(pty_.WaitFor(kSavePrompt));
    ASSERT_TRUE(pty_.WaitFor(">"));
    pty_.SendLine(save_file);
    ASSERT_TRUE(pty_.WaitFor(kReportPrompt));
  }

  void AnswerKey(const char* question, const char* key, int timeout_ms = 5000) {
    ASSERT_TRUE(pty_.WaitFor(question, timeout_ms));
    pty_.SendKey(key);
  }

  void ExpectEnd(int code) {
    ProcessEnd end;
    ASSERT_TRUE(pty_.WaitForExit(&end));
    EXPECT_TRUE(end.exited) << pty_.Report();
    EXPECT_EQ(end.code, code) << pty_.Report();
    EXPECT_TRUE(SameTerminalSettings(pty_.SettingsNow(), pty_.SettingsBefore()))
        << pty_.Report();
  }

  PtySession& pty() { return pty_; }

 private:
  const TempDir& dir_;
  PtySession pty_;
};

// Runs a whole-length session to its end with the report in OUT.TXT and
// both matrix files, in a directory of its own; gives the report and, when
// asked, the lower matrix file.
void RunToCompletion(const SaveFileBuilder& save_file, std::string* report,
                     std::string* lower = nullptr) {
  TempDir dir;
  ASSERT_TRUE(save_file.WriteTo(dir.File("SAVE.SAV")));
  Session session(dir);
  ASSERT_NO_FATAL_FAILURE(session.StartAtReportPrompt());
  session.pty().SendLine("OUT.TXT");
  ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kWholeLengthPrompt, "y"));
  ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kLowerQuestion, "y", kLongPassMs));
  ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kUpperQuestion, "y"));
  ASSERT_TRUE(session.pty().WaitFor(kClosingLine));
  ASSERT_NO_FATAL_FAILURE(session.ExpectEnd(0));
  *report = ReadFileBytes(dir.File("OUT.TXT"));
  if (lower != nullptr) *lower = ReadFileBytes(dir.File("OUT.mat"));
}

void ExpectRunTimeErrorLine(const std::string& standard_output, int number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", number);
  const std::regex line(std::string("Runtime error ") + digits +
                        " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  EXPECT_TRUE(std::regex_match(standard_output, line))
      << EscapeBytes(standard_output);
}

TEST(MatrixFileFaultE2eTest, AFailedCreateStopsWithTheSystemErrorNumber) {
  std::string complete;
  std::string complete_lower;
  ASSERT_NO_FATAL_FAILURE(
      RunToCompletion(ThreeSequences(), &complete, &complete_lower));
  // More than one buffer, so that part of the report is out when it stops.
  ASSERT_GT(complete.size(), 2 * kBufferSize);
  ASSERT_FALSE(complete_lower.empty());

  struct Case {
    const char* what;
    const char* report_name;  // typed at the destination prompt
    const char* directory;    // made before the run
    bool move_directory;      // renamed to "moved" before the answer
    bool fails_at_upper;      // the lower file is written first
    int error_number;
  };
  const Case cases[] = {
      {"a directory in place of the lower matrix file", "OUT.TXT", "OUT.mat",
       false, false, EISDIR},
      {"a directory in place of the upper triangle file", "OUT.TXT", "OUT.ut",
       false, true, EISDIR},
      {"the report's directory moved away", "sub/OUT.TXT", "sub", true, false,
       ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(ThreeSequences().WriteTo(dir.File("SAVE.SAV")));
    ASSERT_EQ(::mkdir(dir.File(c.directory).c_str(), 0755), 0);
    Session session(dir);
    PtySession& pty = session.pty();
    ASSERT_NO_FATAL_FAILURE(session.StartAtReportPrompt());
    pty.SendLine(c.report_name);
    ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kWholeLengthPrompt, "y"));
    ASSERT_TRUE(pty.WaitFor(kLowerQuestion));
    if (c.move_directory) {
      // The open report goes with its directory; the matrix file's
      // directory is gone.
      ASSERT_EQ(
          std::rename(dir.File(c.directory).c_str(), dir.File("moved").c_str()),
          0);
    }
    pty.SendKey("y");
    if (c.fails_at_upper) {
      ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kUpperQuestion, "y"));
    }
    ASSERT_NO_FATAL_FAILURE(session.ExpectEnd(c.error_number));

    ExpectRunTimeErrorLine(pty.StandardOutput(), c.error_number);
    // Nothing more on the screen: no further question, no closing line.
    const std::string after = pty.UnseenScreen();
    EXPECT_EQ(after.find("Need"), std::string::npos) << pty.Report();
    EXPECT_EQ(after.find(kClosingLine), std::string::npos) << pty.Report();
    EXPECT_EQ(pty.screen().find("Runtime error"), std::string::npos)
        << pty.Report();

    // The report holds the blocks that were out of its buffer, no more.
    const std::string report_path =
        c.move_directory ? dir.File("moved/OUT.TXT") : dir.File("OUT.TXT");
    const std::string report = ReadFileBytes(report_path);
    EXPECT_EQ(report.size(), WrittenOut(complete.size()));
    EXPECT_EQ(report.size() % kBufferSize, 0u);
    EXPECT_EQ(EscapeBytes(report),
              EscapeBytes(complete.substr(0, report.size())));

    if (c.fails_at_upper) {
      EXPECT_EQ(EscapeBytes(ReadFileBytes(dir.File("OUT.mat"))),
                EscapeBytes(complete_lower));
      EXPECT_TRUE(IsEmptyDirectory(dir.File("OUT.ut")));
    } else if (c.move_directory) {
      EXPECT_FALSE(FileIsPresent(dir.File(c.directory)));
      EXPECT_EQ(DirectoryEntries(dir.File("moved")),
                std::set<std::string>{"OUT.TXT"});
    } else {
      EXPECT_TRUE(IsEmptyDirectory(dir.File("OUT.mat")));
      EXPECT_FALSE(FileIsPresent(dir.File("OUT.ut")));
    }
  }
}

// Waits, reading the screen meanwhile, until the terminal is or is not in
// canonical (line) mode.
::testing::AssertionResult WaitForLineMode(PtySession& pty, bool line_mode) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (((pty.SettingsNow().c_lflag & ICANON) != 0) == line_mode) {
      return ::testing::AssertionSuccess();
    }
    pty.ReadScreen(10);
  }
  return ::testing::AssertionFailure()
         << "the terminal did not go to " << (line_mode ? "line" : "key")
         << " mode\n"
         << pty.Report();
}

TEST(BreakFaultE2eTest, TheBreakKeyInAPassKeepsOnlyTheWrittenOutReport) {
  const SaveFileBuilder save_file = TwentyOneLongSequences();
  std::string complete;
  ASSERT_NO_FATAL_FAILURE(RunToCompletion(save_file, &complete));
  // What the report has received when the first pair begins.
  const std::size_t head = complete.find(kWholeLine);
  ASSERT_NE(head, std::string::npos);
  const std::size_t before_pairs = head + std::string(kWholeLine).size();
  ASSERT_GT(before_pairs, 4 * kBufferSize);

  TempDir dir;
  ASSERT_TRUE(save_file.WriteTo(dir.File("SAVE.SAV")));
  Session session(dir);
  PtySession& pty = session.pty();
  ASSERT_NO_FATAL_FAILURE(session.StartAtReportPrompt());
  pty.SendLine("OUT.TXT");
  ASSERT_TRUE(pty.WaitFor(kWholeLengthPrompt));
  ASSERT_TRUE(WaitForLineMode(pty, false));

  // The stop key holds the terminal's output, so the program waits in the
  // pass's first screen line until the break key lets it go: the break
  // lands inside the pass, at a known point, however fast the machine.
  const termios settings = pty.SettingsNow();
  ASSERT_NE(settings.c_iflag & IXON, 0u) << "no output flow control";
  pty.SendKey(std::string(1, static_cast<char>(settings.c_cc[VSTOP])) + "y");
  ASSERT_TRUE(WaitForLineMode(pty, true));  // the key is taken
  pty.SendCtrlC();
  ASSERT_NO_FATAL_FAILURE(session.ExpectEnd(255));

  EXPECT_EQ(Occurrences(pty.screen(), "^C"), 1) << pty.Report();
  EXPECT_EQ(pty.screen().find(kLowerQuestion), std::string::npos)
      << pty.Report();
  EXPECT_EQ(pty.StandardOutput(), "");

  const std::string report = ReadFileBytes(dir.File("OUT.TXT"));
  EXPECT_EQ(report.size() % kBufferSize, 0u);
  EXPECT_EQ(report.size(), WrittenOut(before_pairs));
  EXPECT_EQ(EscapeBytes(report),
            EscapeBytes(complete.substr(0, report.size())));
  EXPECT_EQ(DirectoryEntries(dir.path()),
            (std::set<std::string>{"OUT.TXT", "SAVE.SAV"}));
}

TEST(SaveFileFaultE2eTest, ANameOfNoRegularFileIsRefusedAndAskedAgain) {
  struct Case {
    const char* what;
    const char* answer;
  };
  const Case cases[] = {
      {"a directory", "adir"},
      {"a FIFO with no writer", "afifo"},
      {"an endless device", "/dev/zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("adir").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.File("afifo").c_str(), 0644), 0);
    const std::set<std::string> before = DirectoryEntries(dir.path());

    PtySession pty;
    ASSERT_TRUE(pty.Start({PELTRIX_BINARY}, dir.path()));
    ASSERT_TRUE(pty.WaitFor(kGapPrompt));
    pty.SendLine("-");
    ASSERT_TRUE(pty.WaitFor(kSavePrompt));
    ASSERT_TRUE(pty.WaitFor(">"));
    pty.SendLine(c.answer);
    // The message, an empty line, and the question again.
    ASSERT_TRUE(
        pty.WaitFor(std::string(kNotASaveFile) + "\r\r\n\r\r\n" + kSavePrompt));
    ASSERT_TRUE(pty.WaitFor(">"));
    pty.SendLine("");
    ProcessEnd end;
    ASSERT_TRUE(pty.WaitForExit(&end));
    EXPECT_TRUE(end.exited) << pty.Report();
    EXPECT_EQ(end.code, 0) << pty.Report();
    EXPECT_EQ(pty.StandardOutput(), "");
    EXPECT_EQ(Occurrences(pty.screen(), kNotASaveFile), 1) << pty.Report();
    EXPECT_EQ(pty.screen().find("FILE NOT FOUND"), std::string::npos)
        << pty.Report();
    EXPECT_TRUE(SameTerminalSettings(pty.SettingsNow(), pty.SettingsBefore()))
        << pty.Report();

    EXPECT_EQ(DirectoryEntries(dir.path()), before);
    struct stat fifo {};
    ASSERT_EQ(::stat(dir.File("afifo").c_str(), &fifo), 0);
    EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
  }
}

TEST(SaveFileFaultE2eTest, AFastaFileIsRefusedWithAPointerToThePacker) {
  const std::string kFastaHint =
      "This is a FASTA file: peltrix-pack makes a save file from it.";
  struct Case {
    const char* what;
    const char* bytes;
    bool fasta;
  };
  const Case cases[] = {
      {"a FASTA alignment", ">alpha\nACGTACGT\n>beta\nACGAACGT\n", true},
      {"another text", "alpha ACGTACGT\nbeta ACGAACGT\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(testing::WriteFileBytes(dir.File("seqs.fa"), c.bytes));
    // The message, its empty line, the hint, and the question again, with
    // lines ended by `end`.
    const auto refusal = [&](const std::string& end) {
      return kNotASaveFile + end + end +
             (c.fasta ? kFastaHint + end : std::string()) + kSavePrompt;
    };

    PtySession pty;
    ASSERT_TRUE(pty.Start({PELTRIX_BINARY}, dir.path()));
    ASSERT_TRUE(pty.WaitFor(kGapPrompt));
    pty.SendLine("-");
    ASSERT_TRUE(pty.WaitFor(">"));
    pty.SendLine("seqs.fa");
    // The terminal puts a carriage return before each line feed.
    ASSERT_TRUE(pty.WaitFor(refusal("\r\r\n")));
    ASSERT_TRUE(pty.WaitFor(">"));
    pty.SendLine("");
    ProcessEnd end;
    ASSERT_TRUE(pty.WaitForExit(&end));
    EXPECT_TRUE(end.exited && end.code == 0) << pty.Report();
    EXPECT_EQ(Occurrences(pty.screen(), kFastaHint), c.fasta ? 1 : 0)
        << pty.Report();

    // The same on standard input.
    const testing::DetachedRun run = testing::RunWithoutTerminal(
        {PELTRIX_BINARY}, "-\n" + dir.File("seqs.fa") + "\n\n", false);
    EXPECT_TRUE(run.end.exited && run.end.code == 0);
    EXPECT_NE(run.standard_output.find(refusal("\r\n")), std::string::npos)
        << EscapeBytes(run.standard_output);
  }
}

// What stands at an output name before the run.
enum class Target {
  kNothing,         // the name itself is a device ("/dev/null")
  kFifo,            // with no reader
  kFifoWithReader,  // a reader that never reads
  kSocket,          // a listening Unix socket
  kDeviceLink,      // a symbolic link to /dev/null
};

// Makes `target` at `path`; descriptors that must stay open go to `keep`.
::testing::AssertionResult MakeTarget(Target target, const std::string& path,
                                      std::vector<int>* keep) {
  switch (target) {
    case Target::kNothing:
      return ::testing::AssertionSuccess();
    case Target::kFifo:
    case Target::kFifoWithReader:
      if (::mkfifo(path.c_str(), 0644) != 0) break;
      if (target == Target::kFifoWithReader) {
        const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (reader < 0) break;
        keep->push_back(reader);
      }
      return ::testing::AssertionSuccess();
    case Target::kSocket: {
      const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (listener < 0) break;
      keep->push_back(listener);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof address.sun_path) break;
      path.copy(address.sun_path, path.size());
      if (::bind(listener, reinterpret_cast<sockaddr*>(&address),
                 sizeof address) != 0 ||
          ::listen(listener, 1) != 0) {
        break;
      }
      return ::testing::AssertionSuccess();
    }
    case Target::kDeviceLink:
      if (::symlink("/dev/null", path.c_str()) != 0) break;
      return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "cannot make " << path << ": " << std::strerror(errno);
}

// True when `path` is still what MakeTarget made there.
bool TargetIsUntouched(Target target, const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return false;
  switch (target) {
    case Target::kNothing:
      return S_ISCHR(status.st_mode);
    case Target::kFifo:
    case Target::kFifoWithReader:
      return S_ISFIFO(status.st_mode);
    case Target::kSocket:
      return S_ISSOCK(status.st_mode);
    case Target::kDeviceLink:
      return S_ISLNK(status.st_mode);
  }
  return false;
}

TEST(OutputTargetFaultE2eTest, ANameOfNoRegularFileNeverHoldsTheProgram) {
  enum class Stage {
    kReport,  // refused: the question again, then the break key
    kLower,   // the run-time error stop at the lower matrix file
    kUpper,   // the same at the upper triangle file
  };
  struct Case {
    const char* what;
    Target target;
    const char* name;    // of the target, in the run's directory
    const char* answer;  // at the report question
    Stage stage;
  };
  const Case cases[] = {
      {"a FIFO as the report", Target::kFifo, "r.txt", "r.txt", Stage::kReport},
      {"a FIFO with a reader as the report", Target::kFifoWithReader, "r.txt",
       "r.txt", Stage::kReport},
      {"a device as the report", Target::kNothing, "/dev/null", "/dev/null",
       Stage::kReport},
      {"a socket as the report", Target::kSocket, "r.txt", "r.txt",
       Stage::kReport},
      {"a FIFO as the lower matrix file", Target::kFifo, "OUT.mat", "OUT.TXT",
       Stage::kLower},
      {"a FIFO with a reader as the lower matrix file", Target::kFifoWithReader,
       "OUT.mat", "OUT.TXT", Stage::kLower},
      {"a FIFO as the upper triangle file", Target::kFifo, "OUT.ut", "OUT.TXT",
       Stage::kUpper},
      {"a FIFO as Dmatrix.mat for a report on the screen", Target::kFifo,
       "Dmatrix.mat", "", Stage::kLower},
      {"a device as the lower matrix file", Target::kDeviceLink, "OUT.mat",
       "OUT.TXT", Stage::kLower},
      {"a socket as the upper triangle file", Target::kSocket, "OUT.ut",
       "OUT.TXT", Stage::kUpper},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(ThreeSequences().WriteTo(dir.File("SAVE.SAV")));
    const std::string target =
        c.name[0] == '/' ? std::string(c.name) : dir.File(c.name);
    std::vector<int> keep;
    ASSERT_TRUE(MakeTarget(c.target, target, &keep));
    Session session(dir);
    PtySession& pty = session.pty();
    ASSERT_NO_FATAL_FAILURE(session.StartAtReportPrompt());
    pty.SendLine(c.answer);
    switch (c.stage) {
      case Stage::kReport:
        ASSERT_NO_FATAL_FAILURE(session.AnswerKey("Overwrite it?", "y"));
        // A name that cannot be created: the question comes again.
        ASSERT_TRUE(pty.WaitFor(kReportPrompt));
        pty.SendCtrlC();
        ASSERT_NO_FATAL_FAILURE(session.ExpectEnd(255));
        EXPECT_EQ(Occurrences(pty.screen(), "^C"), 1) << pty.Report();
        EXPECT_EQ(pty.StandardOutput(), "");
        break;
      case Stage::kLower:
      case Stage::kUpper:
        ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kWholeLengthPrompt, "y"));
        ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kLowerQuestion, "y"));
        if (c.stage == Stage::kUpper) {
          ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kUpperQuestion, "y"));
        }
        ASSERT_NO_FATAL_FAILURE(session.ExpectEnd(ENXIO));
        ExpectRunTimeErrorLine(pty.StandardOutput(), ENXIO);
        break;
    }
    EXPECT_EQ(pty.screen().find("Runtime error"), std::string::npos)
        << pty.Report();
    EXPECT_TRUE(TargetIsUntouched(c.target, target));
    for (const int fd : keep) {
      // Nothing reached a FIFO's reader.
      char byte;
      if (c.target == Target::kFifoWithReader) {
        EXPECT_LE(::read(fd, &byte, 1), 0);
      }
      ::close(fd);
    }
  }
}

TEST(SaveFileTargetFaultE2eTest, TheSaveFileIsNeverAMatrixFile) {
  const std::string save_bytes = ThreeSequences().Bytes();
  struct Case {
    const char* what;
    const char* save_file;  // written with the save file's bytes
    const char* link;       // made to point at it, or null
    bool symbolic;
    const char* answer;  // at the save-file question
    bool lower_refused;  // else the upper triangle file is refused
  };
  const Case cases[] = {
      {"the save file named x.mat", "x.mat", nullptr, false, "x.mat", true},
      {"the save file named x.ut", "x.ut", nullptr, false, "x.ut", false},
      {"a hard link named x.mat", "SAVE.SAV", "x.mat", false, "SAVE.SAV", true},
      {"a symbolic link named x.ut", "SAVE.SAV", "x.ut", true, "SAVE.SAV",
       false},
      {"the save file typed by a longer path", "x.mat", nullptr, false,
       "./sub/../x.mat", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
    ASSERT_TRUE(ThreeSequences().WriteTo(dir.File(c.save_file)));
    if (c.link != nullptr) {
      const int made =
          c.symbolic
              ? ::symlink(c.save_file, dir.File(c.link).c_str())
              : ::link(dir.File(c.save_file).c_str(), dir.File(c.link).c_str());
      ASSERT_EQ(made, 0);
    }
    Session session(dir);
    PtySession& pty = session.pty();
    ASSERT_NO_FATAL_FAILURE(session.StartAtReportPrompt(c.answer));
    pty.SendLine("x.txt");
    ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kWholeLengthPrompt, "y"));
    ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kLowerQuestion, "y"));
    ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kUpperQuestion, "y"));
    ASSERT_TRUE(pty.WaitFor(kClosingLine));
    ASSERT_NO_FATAL_FAILURE(session.ExpectEnd(0));

    const std::string refusal =
        c.lower_refused ? "The lower matrix file would replace the save "
                          "file: not written."
                        : "The upper triangle file would replace the save "
                          "file: not written.";
    EXPECT_EQ(Occurrences(pty.screen(), refusal), 1) << pty.Report();
    EXPECT_EQ(Occurrences(pty.screen(), "not written"), 1) << pty.Report();
    EXPECT_EQ(EscapeBytes(ReadFileBytes(dir.File(c.save_file))),
              EscapeBytes(save_bytes));
    // The other matrix file is written as usual.
    const std::string other = dir.File(c.lower_refused ? "x.ut" : "x.mat");
    EXPECT_FALSE(ReadFileBytes(other).empty());
    EXPECT_NE(ReadFileBytes(other), save_bytes);
  }
}

// Names with control bytes come out with '?' in their place, every other
// byte as stored: the report, the .mat and the .ut file are byte for byte
// those of the same sequences under the shown names.
TEST(NameFaultE2eTest, ControlBytesOfANameAreWrittenAsQuestionMarks) {
  struct Name {
    std::string stored;
    std::string shown;
  };
  const std::vector<Name> names = {
      {"two\r\nlines", "two??lines"},
      {"\x1b[31mred\x1b[0m", "?[31mred?[0m"},
      {std::string("nul\0tab\tdel\x7f", 12), "nul?tab?del?"},
      {"caf\xc3\xa9 \xff~", "caf\xc3\xa9 \xff~"},
  };
  const std::vector<std::string> bases = {
      "ACGTACGTACGTACGTACGTACGTACGTAC", "ACGTACGAACGTACGTAC-TACGTACCTAC",
      "ACGTAC-TACGTACGTGCGTAC--ACGTTC", "ACGTACGTACGTACGAACGTACGTACGTTC"};
  SaveFileBuilder stored;
  SaveFileBuilder shown;
  for (std::size_t k = 0; k < names.size(); ++k) {
    stored.Add(names[k].stored, bases[k]);
    shown.Add(names[k].shown, bases[k]);
  }
  const char* const files[] = {"OUT.TXT", "OUT.mat", "OUT.ut"};
  std::vector<std::string> outputs[2];
  for (int run = 0; run < 2; ++run) {
    TempDir dir;
    ASSERT_TRUE((run == 0 ? stored : shown).WriteTo(dir.File("SAVE.SAV")));
    Session session(dir);
    ASSERT_NO_FATAL_FAILURE(session.StartAtReportPrompt());
    session.pty().SendLine("OUT.TXT");
    ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kWholeLengthPrompt, "y"));
    ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kLowerQuestion, "y"));
    ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kUpperQuestion, "y"));
    ASSERT_TRUE(session.pty().WaitFor(kClosingLine));
    ASSERT_NO_FATAL_FAILURE(session.ExpectEnd(0));
    for (const char* file : files) {
      outputs[run].push_back(ReadFileBytes(dir.File(file)));
    }
  }
  for (std::size_t f = 0; f < 3; ++f) {
    SCOPED_TRACE(files[f]);
    EXPECT_EQ(EscapeBytes(outputs[0][f]), EscapeBytes(outputs[1][f]));
  }
  const std::string name_lines =
      "two??lines\r\n?[31mred?[0m\r\nnul?tab?del?\r\ncaf\xc3\xa9 \xff~\r\n";
  EXPECT_EQ(EscapeBytes(outputs[0][1].substr(0, 3 + name_lines.size())),
            EscapeBytes("4\r\n" + name_lines));
  EXPECT_EQ(EscapeBytes(outputs[0][2].substr(0, name_lines.size() + 2)),
            EscapeBytes(name_lines + "\r\n"));
  EXPECT_NE(outputs[0][0].find("Seq #2  ?[31mred?[0m = 29 bases\r\n"),
            std::string::npos)
      << EscapeBytes(outputs[0][0]);
  EXPECT_NE(outputs[0][0].find("  1        two??lines  vs    2 "),
            std::string::npos)
      << EscapeBytes(outputs[0][0]);
}

TEST(NameFaultE2eTest, AReportOnTheScreenSendsNoControlBytesOfAName) {
  TempDir dir;
  ASSERT_TRUE(SaveFileBuilder()
                  .Add("\x1b]0;title\x07one", "ACGTACGTAC")
                  .Add("two\rover", "ACGTACGAAC")
                  .WriteTo(dir.File("SAVE.SAV")));
  Session session(dir);
  PtySession& pty = session.pty();
  ASSERT_NO_FATAL_FAILURE(session.StartAtReportPrompt());
  pty.SendLine("");
  ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kWholeLengthPrompt, "y"));
  ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kLowerQuestion, "n"));
  ASSERT_NO_FATAL_FAILURE(session.AnswerKey(kUpperQuestion, "n"));
  ASSERT_TRUE(pty.WaitFor(kClosingLine));
  ASSERT_NO_FATAL_FAILURE(session.ExpectEnd(0));
  EXPECT_NE(pty.screen().find("Seq #1  ?]0;title?one = 9 bases"),
            std::string::npos)
      << pty.Report();
  EXPECT_NE(pty.screen().find("Seq #2  two?over = 9 bases"), std::string::npos)
      << pty.Report();
  EXPECT_EQ(pty.screen().find("\x1b]"), std::string::npos) << pty.Report();
  EXPECT_EQ(pty.screen().find('\x07'), std::string::npos) << pty.Report();
}

}  // namespace
}  // namespace peltrix
