#include "common/output_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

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
}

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
  void (*previous_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Failure failure =
      WriteFileAtomically(dir.File("out"), std::string(4096, 'x'));
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
  EXPECT_NE(std::signal(SIGXFSZ, previous_handler), SIG_ERR);

  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("cannot write " + dir.File("out")), std::string::npos)
      << *failure;
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "old");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"out"});
}

}  // namespace
}  // namespace peltrix::tools
