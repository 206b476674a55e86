/*
 * Checks that an output file appears whole or not at all. OutputFile is opened on a target, takes
 * bytes through Write and puts them in the target's place at Commit; WriteFileAtomically does this
 * in one call. Until the commit the old target stays readable and the new bytes wait in a
 * temporary file, with or without a name, so tests list the directory, where a leftover would
 * show. Failures are provoked with unusable targets, file size limits and signals, the last in
 * child processes.
 */
#include "common/output_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace peltrix::tools {
namespace {

using peltrix::testing::DirectoryEntries;
using peltrix::testing::ReadFileBytes;
using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;

mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(WriteFileAtomically, CreatesTheFileWithTheUmaskApplied) {
  TempDir dir;
  // The mask belongs to the whole process, so it is put back before the first assertion, which
  // could leave the test early. The mode expected below is 0666 without the bits of 027, that is
  // 0640.
  const mode_t previous = ::umask(027);
  const Failure failure = WriteFileAtomically(dir.File("out"), "bytes");
  ::umask(previous);
  ASSERT_EQ(failure, std::nullopt);
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "bytes");
  EXPECT_EQ(ModeOf(dir.File("out")), 0640u);
  EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"out"});
}

TEST(WriteFileAtomically, ReplacesAFileAndKeepsItsPermissions) {
  TempDir dir;
  WriteFileBytes(dir.File("out"), "a much longer old content");
  ASSERT_EQ(::chmod(dir.File("out").c_str(), 0600), 0);
  ASSERT_EQ(WriteFileAtomically(dir.File("out"), "new"), std::nullopt);
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "new");
  EXPECT_EQ(ModeOf(dir.File("out")), 0600u);
  // The old file is gone, not left under another name.
  EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"out"});
}

TEST(OutputFile, ATargetThatBecameADirectoryIsLeftAsItIs) {
  TempDir dir;
  WriteFileBytes(dir.File("out"), "old");
  OutputFile output;
  ASSERT_EQ(output.Open(dir.File("out")), std::nullopt);
  ASSERT_TRUE(output.Write("new"));
  // The target turns into a directory only after Open has accepted it, so the refusal has to come
  // from Commit, and the temporary file must still be gone afterwards.
  ASSERT_EQ(::unlink(dir.File("out").c_str()), 0);
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("out")));
  WriteFileBytes(dir.File("out/kept"), "kept");
  const Failure failure = output.Commit();
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("cannot replace"), std::string::npos) << *failure;
  EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"out"});
  EXPECT_EQ(ReadFileBytes(dir.File("out/kept")), "kept");
}

// A name without a slash has no directory part to put the temporary file in, so the working
// directory must serve.
TEST(WriteFileAtomically, RelativeNameLandsInTheWorkingDirectory) {
  TempDir dir;
  peltrix::testing::ScopedWorkingDirectory cd(dir.path());
  ASSERT_EQ(WriteFileAtomically("plain", "x"), std::nullopt);
  EXPECT_EQ(ReadFileBytes(dir.File("plain")), "x");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"plain"});
}

TEST(WriteFileAtomically, FailureLeavesNothingBehind) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("sub")));
  const struct {
    const char* target;
    const char* reason;
  } cases[] = {
      {"missing/out", "directory that does not exist"},
      {"sub", "target is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const Failure failure = WriteFileAtomically(dir.File(c.target), "bytes");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find(c.target), std::string::npos) << *failure;
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"sub"});
    EXPECT_TRUE(DirectoryEntries(dir.File("sub")).empty());
  }
}

TEST(WriteFileAtomically, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  WriteFileBytes(dir.File("out"), "old");
  // A file size limit makes the write fail part way, as a full disk would.
  struct rlimit previous;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // By default SIGXFSZ ends the process; when it is ignored, the write past the limit fails with
  // an error instead.
  void (*previous_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  // Only the soft limit is lowered: an unprivileged process could not raise a lowered hard limit
  // again.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Failure failure =
      WriteFileAtomically(dir.File("out"), std::string(4096, 'x'));
  // Put back before an ASSERT can return, or the rest of the test program would run under the
  // 16-byte limit.
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
  EXPECT_NE(std::signal(SIGXFSZ, previous_handler), SIG_ERR);

  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("cannot write " + dir.File("out")), std::string::npos)
      << *failure;
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "old");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"out"});
}

// The two kinds of temporary file: without a name (where the file system
// has them) and named.
enum class Temp { kUnnamed, kNamed };

// Opens `out` with the temporary file of `kind`; false, with a failure,
// when it cannot, as when the file system here has no unnamed files.
bool OpenOfKind(OutputFile& out, const std::string& path, Temp kind) {
  // Must come before Open, which makes the temporary file.
  if (kind == Temp::kNamed) out.UseNamedTempFile();
  const Failure failure = out.Open(path);
  EXPECT_EQ(failure, std::nullopt) << *failure;
  if (failure) return false;
  // An unnamed file has an empty temp_name. A named one here would mean that the unnamed kind is
  // not being tested, so it counts as a failure rather than passing quietly.
  if (kind == Temp::kUnnamed && !out.temp_name().empty()) {
    ADD_FAILURE() << "the file system of " << path << " has no unnamed files";
    return false;
  }
  return true;
}

TEST(OutputFile, AppearsWhenCommittedAndNeverWhenAbandoned) {
  for (const Temp kind : {Temp::kUnnamed, Temp::kNamed}) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::string(kind == Temp::kNamed ? "named" : "unnamed") +
                   (commit ? " committed" : " abandoned"));
      TempDir dir;
      ASSERT_TRUE(WriteFileBytes(dir.File("out"), "old"));
      // Pieces smaller and larger than what is gathered before a write.
      const std::string large(3 << 20, 'L');
      {
        // The inner block ends the life of `out` before the final checks: without a Commit, its
        // destructor has to see that no temporary file stays.
        OutputFile out;
        ASSERT_TRUE(OpenOfKind(out, dir.File("out"), kind));
        EXPECT_TRUE(out.Write("small "));
        EXPECT_TRUE(out.Write(large));
        EXPECT_TRUE(out.Write(" end"));
        std::set<std::string> expected{"out"};
        if (kind == Temp::kNamed) {
          // The temporary file sits beside the target, since a rename cannot cross file systems.
          // Dropping the directory and its slash leaves the bare name for the listing.
          EXPECT_EQ(out.temp_name().rfind(dir.File(".out.")), 0u)
              << out.temp_name();
          expected.insert(out.temp_name().substr(dir.path().size() + 1));
        }
        EXPECT_EQ(DirectoryEntries(dir.path()), expected);
        EXPECT_EQ(ReadFileBytes(dir.File("out")), "old");
        if (commit) {
          EXPECT_EQ(out.Commit(), std::nullopt);
        }
      }  // else destroyed before its Commit
      EXPECT_EQ(ReadFileBytes(dir.File("out")),
                commit ? "small " + large + " end" : "old");
      EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"out"});
    }
  }
}

TEST(OutputFile, CompressedHoldsEveryByteWritten) {
  TempDir dir;
  std::string text;
  // Gives text with some variety that still compresses: it starts "0\n", "7919\t", "5831\t" and
  // stops once it holds 3 MiB.
  for (long k = 0; text.size() < (3 << 20); ++k) {
    text += std::to_string(k * 7919 % 10007) + (k % 13 == 0 ? "\n" : "\t");
  }
  OutputChoices choices;
  choices.gzip = true;
  OutputFile out;
  ASSERT_EQ(out.Open(dir.File("out.gz"), choices), std::nullopt);
  // Pieces below and above what is gathered before a write.
  EXPECT_TRUE(out.Write(std::string_view(text).substr(0, 100)));
  EXPECT_TRUE(out.Write(std::string_view(text).substr(100, 2 << 20)));
  EXPECT_TRUE(out.Write(std::string_view(text).substr(100 + (2 << 20))));
  ASSERT_EQ(out.Commit(), std::nullopt);

  const std::string packed = ReadFileBytes(dir.File("out.gz"));
  // gzread passes a file that is not gzip through unchanged, so the comparison below would also
  // pass for plain text; the size shows that it was compressed.
  EXPECT_LT(packed.size(), text.size() / 2);
  gzFile file = gzopen(dir.File("out.gz").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // One byte more than expected, so that surplus output would show in the length and not be cut
  // off.
  std::string unpacked(text.size() + 1, '\0');
  const int got =
      gzread(file, unpacked.data(), static_cast<unsigned>(unpacked.size()));
  EXPECT_EQ(gzclose(file), Z_OK);
  // gzread gives -1 on an error, which must be caught before the cast to an unsigned size.
  ASSERT_GE(got, 0);
  unpacked.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(unpacked, text);
}

TEST(OutputFile, TakesEveryLegalNameAndRefusesADirectory) {
  // The temporary name must fit beside the longest legal name.
  const struct {
    std::size_t length;
    const char* message_part;  // nullptr: written
  } cases[] = {
      {1, nullptr},
      {247, nullptr},
      {248, nullptr},
      {255, nullptr},
      {256, "File name too long"},
  };
  for (const Temp kind : {Temp::kUnnamed, Temp::kNamed}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind == Temp::kNamed ? "named " : "unnamed ") +
                   std::to_string(c.length));
      TempDir dir;
      const std::string name(c.length, 'n');
      OutputFile out;
      if (kind == Temp::kNamed) out.UseNamedTempFile();
      const Failure opened = out.Open(dir.File(name));
      if (c.message_part != nullptr) {
        ASSERT_TRUE(opened.has_value());
        EXPECT_NE(opened->find(c.message_part), std::string::npos) << *opened;
        EXPECT_TRUE(DirectoryEntries(dir.path()).empty());
        continue;
      }
      ASSERT_EQ(opened, std::nullopt) << *opened;
      EXPECT_TRUE(out.Write("bytes"));
      ASSERT_EQ(out.Commit(), std::nullopt);
      EXPECT_EQ(ReadFileBytes(dir.File(name)), "bytes");
      EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{name});
    }
  }
  for (const char* directory : {".", "..", "/", "./"}) {
    SCOPED_TRACE(directory);
    OutputFile out;
    const Failure failure = out.Open(directory);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("it is a directory"), std::string::npos)
        << *failure;
  }
}

// How a process writing an output ends.
struct Ending {
  int signal_number;
  const char* how;  // "raise", "ignored" (raised, but ignored from the
                    // start) or "limit" (a write past the file size limit)
  Temp kind;
};

TEST(OutputFile, ASignalEndingTheProcessLeavesNoTemporaryFile) {
  // SIGKILL cannot be caught, so a process cannot clean up after it; it is tried only with the
  // unnamed file, which the kernel frees by itself.
  const Ending endings[] = {
      {SIGHUP, "raise", Temp::kNamed},    {SIGINT, "raise", Temp::kNamed},
      {SIGQUIT, "raise", Temp::kNamed},   {SIGABRT, "raise", Temp::kNamed},
      {SIGPIPE, "raise", Temp::kNamed},   {SIGALRM, "raise", Temp::kNamed},
      {SIGTERM, "raise", Temp::kNamed},   {SIGUSR1, "raise", Temp::kNamed},
      {SIGUSR2, "raise", Temp::kNamed},   {SIGXCPU, "raise", Temp::kNamed},
      {SIGXFSZ, "limit", Temp::kNamed},   {SIGVTALRM, "raise", Temp::kNamed},
      {SIGPROF, "raise", Temp::kNamed},   {SIGKILL, "raise", Temp::kUnnamed},
      {SIGXFSZ, "limit", Temp::kUnnamed}, {SIGHUP, "ignored", Temp::kNamed},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(std::string(::strsignal(ending.signal_number)) + " " +
                 ending.how +
                 (ending.kind == Temp::kNamed ? " named" : " unnamed"));
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("out"), "old"));
    const bool ignored = std::string_view(ending.how) == "ignored";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves only through _exit or a signal, so it runs none of the parent's clean-up,
    // such as the destructor of `dir`. Its exit codes tell what went wrong: 3 the file could not
    // be prepared, 4 the limit did not end it, 5 the commit failed.
    if (pid == 0) {
      // Several of these signals dump core by default; a limit of 0 prevents the core files.
      const rlimit no_core{0, 0};
      (void)::setrlimit(RLIMIT_CORE, &no_core);
      (void)std::signal(ending.signal_number, ignored ? SIG_IGN : SIG_DFL);
      // Opened after the signal's action is set, so that an ignored signal is already ignored when
      // the output file is prepared.
      OutputFile out;
      if (ending.kind == Temp::kNamed) out.UseNamedTempFile();
      // Open returns a Failure, which tests true when it failed, while Write returns true when it
      // succeeded.
      if (out.Open(dir.File("out")) || !out.Write(std::string(2 << 20, 'x')))
        ::_exit(3);
      if (std::string_view(ending.how) == "limit") {
        // 4096 bytes is far below the 2 MiB already given to Write, so writing on passes the limit
        // and raises SIGXFSZ.
        const rlimit small{4096, RLIM_INFINITY};
        (void)::setrlimit(RLIMIT_FSIZE, &small);
        (void)out.Write(std::string(2 << 20, 'y'));
        ::_exit(4);
      }
      (void)::raise(ending.signal_number);
      ::_exit(out.Commit() ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // An ignored signal changes nothing: raise returns, the commit goes through and the target
    // holds the 2097152 bytes.
    if (ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(ReadFileBytes(dir.File("out")).size(), std::size_t{2} << 20);
    } else {
      // The process must end by the signal itself, not by an exit, so that whoever waits for it
      // sees the true cause.
      EXPECT_TRUE(WIFSIGNALED(status) &&
                  WTERMSIG(status) == ending.signal_number)
          << status;
      EXPECT_EQ(ReadFileBytes(dir.File("out")), "old");
    }
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"out"});
  }
}

}  // namespace
}  // namespace peltrix::tools
