// What -o (and --names-table) does with each kind of file already at the
// name, for both companion commands.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "run_command.h"
#include "support/temp_dir.h"

namespace peltrix::tools {
namespace {

using peltrix::testing::FileIsPresent;
using peltrix::testing::ReadFileBytes;
using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;
using peltrix::tools::testing::CommandResult;
using peltrix::tools::testing::RunInDirectory;
using peltrix::tools::testing::ShellQuoted;

constexpr const char* kFasta = ">one\nACGT\n>two\nACGA\n";
constexpr const char* kMat = "2\r\none\r\ntwo\r\n  0.100\r\n";

// What stands at a path, without following a symbolic link.
std::string KindAt(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return "absent";
  if (S_ISREG(info.st_mode)) return "file";
  if (S_ISLNK(info.st_mode)) return "link";
  if (S_ISDIR(info.st_mode)) return "directory";
  if (S_ISFIFO(info.st_mode)) return "fifo";
  if (S_ISCHR(info.st_mode)) return "device";
  if (S_ISSOCK(info.st_mode)) return "socket";
  return "other";
}

// Binds a Unix socket at `path`; the socket stays there once closed.
bool MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                            sizeof address) == 0;
  ::close(fd);
  return bound;
}

struct Target {
  const char* what;
  // Makes what stands at "out" in the directory; false when it cannot.
  bool (*make)(const TempDir& dir);
  int exit_code;
  const char* kind_after;  // at "out"
  // Where the output lands when it is written, else the file whose old
  // contents must stay.
  const char* written;
  const char* message_part;  // of standard error when refused
};

const Target kTargets[] = {
    {"absent", [](const TempDir&) { return true; }, 0, "file", "out", ""},
    {"regular file",
     [](const TempDir& dir) { return WriteFileBytes(dir.File("out"), "old"); },
     0, "file", "out", ""},
    {"link to a regular file",
     [](const TempDir& dir) {
       return WriteFileBytes(dir.File("real"), "old") &&
              ::symlink("real", dir.File("out").c_str()) == 0;
     },
     0, "link", "real", ""},
    {"dangling link",
     [](const TempDir& dir) {
       return ::symlink("new", dir.File("out").c_str()) == 0;
     },
     0, "link", "new", ""},
    {"link to a FIFO",
     [](const TempDir& dir) {
       return ::mkfifo(dir.File("pipe").c_str(), 0644) == 0 &&
              ::symlink("pipe", dir.File("out").c_str()) == 0;
     },
     1, "link", nullptr, "out (a symbolic link to pipe): it is a FIFO"},
    {"loop of links",
     [](const TempDir& dir) {
       return ::symlink("out", dir.File("out").c_str()) == 0;
     },
     1, "link", nullptr, "cannot write out: Too many levels of symbolic links"},
    {"FIFO",
     [](const TempDir& dir) {
       return ::mkfifo(dir.File("out").c_str(), 0644) == 0;
     },
     1, "fifo", nullptr, "cannot write out: it is a FIFO, not a regular file"},
    {"device",
     [](const TempDir& dir) {
       // The null device's numbers; needs root.
       return ::mknod(dir.File("out").c_str(), S_IFCHR | 0644, makedev(1, 3)) ==
              0;
     },
     1, "device", nullptr, "out: it is a character device"},
    {"socket", [](const TempDir& dir) { return MakeSocket(dir.File("out")); },
     1, "socket", nullptr, "out: it is a socket"},
    {"directory",
     [](const TempDir& dir) {
       return std::filesystem::create_directory(dir.File("out"));
     },
     1, "directory", nullptr, "out: it is a directory"},
};

struct Tool {
  const char* binary;
  const char* input;
  const char* arguments;  // before "-o out"
};

const Tool kTools[] = {
    {PELTRIX_PACK_BINARY, kFasta, "in"},
    {PELTRIX_PHYLIP_BINARY, kMat, "in"},
};

TEST(OutputTargets, OnlyARegularFileOrAnAbsentNameIsWritten) {
  for (const Tool& tool : kTools) {
    TempDir reference_dir;
    WriteFileBytes(reference_dir.File("in"), tool.input);
    const CommandResult reference = RunInDirectory(
        reference_dir.path(), ShellQuoted(tool.binary) + " in -o expected");
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    const std::string expected = ReadFileBytes(reference_dir.File("expected"));
    ASSERT_FALSE(expected.empty());

    for (const Target& target : kTargets) {
      SCOPED_TRACE(std::string(tool.binary) + " -o " + target.what);
      TempDir dir;
      WriteFileBytes(dir.File("in"), tool.input);
      if (!target.make(dir)) {
        ADD_FAILURE() << "cannot make the target: " << std::strerror(errno);
        continue;
      }
      const CommandResult run =
          RunInDirectory(dir.path(), "timeout 10 " + ShellQuoted(tool.binary) +
                                         " " + tool.arguments + " -o out");
      EXPECT_EQ(run.exit_code, target.exit_code) << run.err;
      EXPECT_EQ(KindAt(dir.File("out")), target.kind_after);
      if (target.written != nullptr) {
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ReadFileBytes(dir.File(target.written)), expected);
      } else {
        EXPECT_NE(run.err.find(target.message_part), std::string::npos)
            << run.err;
      }
      // Nothing else appeared: no temporary file was left.
      for (const std::string& entry :
           peltrix::testing::DirectoryEntries(dir.path())) {
        EXPECT_EQ(entry.find(".out."), std::string::npos) << entry;
        EXPECT_EQ(entry.find(".real."), std::string::npos) << entry;
      }
    }
  }
}

CommandResult RunPhylip(const TempDir& dir, const std::string& arguments) {
  return RunInDirectory(
      dir.path(),
      "timeout 10 " + ShellQuoted(PELTRIX_PHYLIP_BINARY) + " " + arguments);
}

TEST(OutputTargets, NamesTableIsCheckedBeforeAnythingIsWritten) {
  TempDir dir;
  WriteFileBytes(dir.File("in.mat"), kMat);
  ASSERT_EQ(::mkfifo(dir.File("names").c_str(), 0644), 0);
  const CommandResult fifo =
      RunPhylip(dir, "--number-names --names-table names in.mat -o out.phy");
  EXPECT_EQ(fifo.exit_code, 1);
  EXPECT_NE(fifo.err.find("cannot write names: it is a FIFO"),
            std::string::npos)
      << fifo.err;
  EXPECT_FALSE(FileIsPresent(dir.File("out.phy")));
  EXPECT_EQ(KindAt(dir.File("names")), "fifo");

  // The same file by two names.
  ASSERT_EQ(::symlink("out.phy", dir.File("alias").c_str()), 0);
  const CommandResult same =
      RunPhylip(dir, "--number-names --names-table alias in.mat -o ./out.phy");
  EXPECT_EQ(same.exit_code, 1);
  EXPECT_NE(same.err.find("are the same file"), std::string::npos) << same.err;
  EXPECT_FALSE(FileIsPresent(dir.File("out.phy")));
}

}  // namespace
}  // namespace peltrix::tools
