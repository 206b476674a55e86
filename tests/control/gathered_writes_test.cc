// The gathered writes of the screen and the disk files against the plain
// rule (each step to the screen at once, each full 128-byte buffer to its
// file at once), over whole sessions with a write failure injected at every
// buffer of every file and the break key at every screen step: the screen,
// the files, the error line and the exit code must be the same every time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "control/main_driver.h"
#include "store/program.h"
#include "support/memory_doubles.h"
#include "support/save_file_builder.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "text/console.h"
#include "text/gathered_screen.h"
#include "text/io_error.h"
#include "text/program_stop.h"
#include "text/text_output.h"

namespace peltrix::control {
namespace {

using testing::ReadFileBytes;
using testing::SaveFileBuilder;
using testing::ScriptedTerminal;
using testing::TempDir;

// The injected failure: writes to the file whose name ends in `file` take
// bytes up to offset `at` and fail with `error` from there on (a disk that
// fills part-way through a write, a device error, the largest file size).
struct Fault {
  std::string file;
  off_t at = 0;
  int error = 0;
};
Fault fault;

ssize_t FaultyWrite(int fd, const void* bytes, std::size_t size) {
  if (!fault.file.empty()) {
    char link[512];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(proc.c_str(), link, sizeof link - 1);
    const std::string name(link, length > 0 ? length : 0);
    if (name.size() >= fault.file.size() &&
        name.compare(name.size() - fault.file.size(), fault.file.size(),
                     fault.file) == 0) {
      const off_t offset = ::lseek(fd, 0, SEEK_CUR);
      if (offset >= fault.at) {
        errno = fault.error;
        return -1;
      }
      if (offset + static_cast<off_t>(size) > fault.at) {
        size = static_cast<std::size_t>(fault.at - offset);
      }
    }
  }
  return ::write(fd, bytes, size);
}

// The scripted keyboard; the screen goes to a file as it is written.
class FileScreen : public ScriptedTerminal {
 public:
  explicit FileScreen(int fd) : fd_(fd) {}
  int Write(std::string_view bytes) override {
    if (::write(fd_, bytes.data(), bytes.size()) < 0) return errno;
    return 0;
  }

 private:
  int fd_;
};

// What the program's screen output passes first: counts the write steps
// and presses the break key during step `break_at` (it acts at the next).
class StepCounter : public text::Terminal {
 public:
  StepCounter(text::Terminal& inner, int break_at)
      : inner_(inner), break_at_(break_at) {}
  int ReadLineByte() override { return inner_.ReadLineByte(); }
  int ReadKeyByte() override { return inner_.ReadKeyByte(); }
  int Write(std::string_view bytes) override {
    const int result = inner_.Write(bytes);
    if (++steps_ == break_at_) text::NoteBreak();
    return result;
  }
  void ClearToLineEnd() override { inner_.ClearToLineEnd(); }
  int steps() const { return steps_; }

 private:
  text::Terminal& inner_;
  int break_at_;
  int steps_ = 0;
};

struct Outcome {
  int exit_code = -1;
  std::map<std::string, std::string> files;  // screen, stdout, reports...
  bool operator==(const Outcome&) const = default;
};

const char* const kFiles[] = {"screen", "stdout",  "one.txt", "one.mat",
                              "one.ut", "two.txt", "two.mat", "two.ut"};

enum class Writer { kPlain, kLines, kBlocks };

// One whole session in a child process, in a fresh directory.
Outcome RunSession(const std::string& save_file, Writer writer,
                   const Fault& injected, int break_at) {
  TempDir dir;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.path().c_str()) != 0) std::_Exit(200);
    const int out = ::open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int screen_fd = ::open("screen", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || screen_fd < 0 || ::dup2(out, STDOUT_FILENO) < 0) {
      std::_Exit(201);
    }
    text::SetIoError(0);
    text::ClearBreak();
    fault = injected;
    text::SetFileWriteForTesting(FaultyWrite);
    text::SetFileGatheringForTesting(writer != Writer::kPlain);
    FileScreen keyboard(screen_fd);
    keyboard.Line("-").Line(save_file);
    // A range pass with both matrix files, then a whole-length pass.
    keyboard.Line("one.txt").Key('n').Line("2").Line("70").Key('y').Key('y');
    keyboard.Key('y');
    keyboard.Line("two.txt").Key('y').Key('y').Key('y');
    int code = 0;
    {
      std::optional<text::GatheredScreen> gathered;
      if (writer != Writer::kPlain) {
        gathered.emplace(keyboard, writer == Writer::kLines
                                       ? text::GatheredScreen::Mode::kLines
                                       : text::GatheredScreen::Mode::kBlocks);
      }
      StepCounter counter(
          gathered ? static_cast<text::Terminal&>(*gathered) : keyboard,
          break_at);
      text::Console console(counter);
      store::Program program(console);
      testing::PlentyOfMemory memory;
      code = Run(program, memory);
      text::WriteGatheredFiles();
      if (!keyboard.ScriptUsedUp()) code = 202;
    }
    std::exit(code);
  }
  Outcome outcome;
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    outcome.exit_code = WEXITSTATUS(status);
  }
  for (const char* name : kFiles) {
    const std::string path = dir.File(name);
    if (::access(path.c_str(), F_OK) == 0) {
      outcome.files[name] = ReadFileBytes(path);
    }
  }
  return outcome;
}

std::string Describe(const Outcome& outcome) {
  std::string text = "exit " + std::to_string(outcome.exit_code) + "\n";
  for (const auto& [name, bytes] : outcome.files) {
    text += name + ": " + std::to_string(bytes.size()) + " bytes\n";
  }
  for (const char* name : {"stdout", "screen"}) {
    const auto it = outcome.files.find(name);
    if (it != outcome.files.end()) {
      text += name + std::string(" ends: ") +
              it->second.substr(
                  it->second.size() > 400 ? it->second.size() - 400 : 0) +
              "\n";
    }
  }
  return text;
}

class GatheredWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SaveFileBuilder builder;
    const char* const bases[] = {
        "ACGTACGTAC-TACGTACGTACGGACGTACGTTTGTACGTACGTACGTACGTACGTACGTACGTACGTA",
        "ACGAACGTAC--ACGTACCTACGTACGTA-GTACGTACGTACGTAAGTACGTACGTACGTACGTACGTT",
        "TCGTACGTACGTACGTACGT-CGTACGTACGTACGTACGTACCTACGTACGTACGTAGGTACGTACGTA",
        "ACGTACGTACGTAGGTACGTACGTACGTAC--ACGTACGTACGTACGTACGTTCGTACGTACGTAAGTA",
        "ACGTTCGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGAACGTACGTACGTACGTA",
    };
    const char* const names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
    for (int i = 0; i < 5; ++i) builder.Add(names[i], bases[i]);
    save_file_ = dir_.File("in.sav");
    ASSERT_TRUE(builder.WriteTo(save_file_));
    plain_ = RunSession(save_file_, Writer::kPlain, Fault{}, 0);
    ASSERT_EQ(plain_.exit_code, 0) << Describe(plain_);
  }

  TempDir dir_;
  std::string save_file_;
  Outcome plain_;
};

TEST_F(GatheredWritesTest, SameOutcomeWithAFailureAtEveryBuffer) {
  int failures_seen = 0;
  for (const char* file :
       {"one.txt", "one.mat", "one.ut", "two.txt", "two.mat", "two.ut"}) {
    const std::size_t size = plain_.files.at(file).size();
    ASSERT_GT(size, 0u) << file;
    for (off_t at = 0; at <= static_cast<off_t>(size); at += 64) {
      // Halfway through a buffer only a full disk stops a write.
      const bool whole = at % 128 == 0;
      for (const int error : {ENOSPC, EIO, EFBIG}) {
        if (!whole && error != ENOSPC) continue;
        const Fault injected{file, at, error};
        SCOPED_TRACE(std::string(file) + " at " + std::to_string(at) +
                     " errno " + std::to_string(error));
        const Outcome plain =
            RunSession(save_file_, Writer::kPlain, injected, 0);
        if (plain.exit_code != 0) ++failures_seen;
        for (const Writer writer : {Writer::kLines, Writer::kBlocks}) {
          const Outcome gathered = RunSession(save_file_, writer, injected, 0);
          ASSERT_EQ(gathered, plain) << "plain:\n"
                                     << Describe(plain) << "gathered:\n"
                                     << Describe(gathered);
        }
      }
    }
  }
  // Almost every injected failure stops the run (one at the very end of a
  // file never comes into play).
  EXPECT_GT(failures_seen, 100);
}

TEST_F(GatheredWritesTest, SameOutcomeWithTheBreakKeyAtEveryScreenStep) {
  // Alone, and with a report write failing part-way through the first pass:
  // a break after that point must not be what ends the run.
  const Fault faults[] = {Fault{}, Fault{"one.txt", 1000, ENOSPC},
                          Fault{"two.txt", 2048, EIO}};
  int last_step = 0;  // of the run without a failure
  for (const Fault& injected : faults) {
    int breaks_seen = 0;
    int stops_seen = 0;
    for (int step = 1; last_step == 0 || step <= last_step; ++step) {
      SCOPED_TRACE(injected.file + ": break in screen step " +
                   std::to_string(step));
      const Outcome plain =
          RunSession(save_file_, Writer::kPlain, injected, step);
      for (const Writer writer : {Writer::kLines, Writer::kBlocks}) {
        const Outcome gathered = RunSession(save_file_, writer, injected, step);
        ASSERT_EQ(gathered, plain) << "plain:\n"
                                   << Describe(plain) << "gathered:\n"
                                   << Describe(gathered);
      }
      if (plain.exit_code == text::kBreakExitCode) {
        ++breaks_seen;
      } else if (injected.file.empty()) {
        ASSERT_EQ(plain.exit_code, 0);
        last_step = step;  // past the last screen step
      } else {
        ++stops_seen;  // the failure came first
      }
    }
    EXPECT_GT(breaks_seen, 20) << injected.file;
    if (!injected.file.empty()) {
      EXPECT_GT(stops_seen, 20) << injected.file;
    }
  }
}

}  // namespace
}  // namespace peltrix::control
