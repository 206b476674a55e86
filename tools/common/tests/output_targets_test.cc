// What -o (and --names-table) does with each kind of file already at the
// name, for every companion command and every way peltrix-dist writes.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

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

// Two records of four bases that differ in the last position (T against A). This is the input "in"
// of the pack and dist commands.
constexpr const char* kFasta = ">one\nACGT\n>two\nACGA\n";
// A two-sequence matrix with CR LF line ends: the count, the two names, then the one distance
// between them. The names "one" and "two" come back in the names table checked at the end of the
// file.
constexpr const char* kMat = "2\r\none\r\ntwo\r\n  0.100\r\n";

// What stands at a path, without following a symbolic link.
std::string KindAt(const std::string& path) {
  // lstat reports a link as itself; with stat, a link to a file would read as "file", and the rows
  // that expect "link" could not tell a link that was kept from one that was replaced. Any failure
  // of lstat counts as "absent".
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
  // The address starts zeroed and at most sizeof sun_path - 1 bytes are copied, so a terminating
  // zero remains. The path has to fit in that length to be bound whole.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // The result is kept before the descriptor is closed, because the close happens whether or not
  // the bind worked.
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                            sizeof address) == 0;
  ::close(fd);
  return bound;
}

// One row of the table below. A row with `written` set expects success, an empty standard error
// and the output in that file; a row with a null `written` expects a refusal whose text contains
// `message_part`. `make` is a plain function pointer, so the lambdas in the table cannot capture
// anything.
struct Target {
  const char* what;
  // Makes what stands at "out" in the directory; false when it cannot.
  bool (*make)(const TempDir& dir);
  int exit_code;
  // Compared with KindAt, which does not follow links: "link" after a successful run means that
  // the command wrote through the link and did not put a file in its place.
  const char* kind_after;  // at "out"
  // Where the output lands when it is written, else the file whose old
  // contents must stay.
  const char* written;
  const char* message_part;  // of standard error when refused
};

// Each row is made in a fresh directory, so rows cannot disturb one another. Links use relative
// targets, which resolve against the directory holding the link: "real" is the file beside "out".
const Target kTargets[] = {
    {"absent", [](const TempDir&) { return true; }, 0, "file", "out", ""},
    {"regular file",
     [](const TempDir& dir) { return WriteFileBytes(dir.File("out"), "old"); },
     0, "file", "out", ""},
    {"link to a regular file",
     [](const TempDir& dir) {
       // The old contents "old" differ from what a tool writes, so a run that reports success but
       // leaves the file alone fails the comparison.
       return WriteFileBytes(dir.File("real"), "old") &&
              ::symlink("real", dir.File("out").c_str()) == 0;
     },
     0, "link", "real", ""},
    {"dangling link",
     [](const TempDir& dir) {
       // No file "new" exists yet. The run has to create it through the link, leaving "out" a link
       // and the output in "new".
       return ::symlink("new", dir.File("out").c_str()) == 0;
     },
     0, "link", "new", ""},
    {"link to a FIFO",
     [](const TempDir& dir) {
       // No process reads this FIFO. A plain open for writing would wait for a reader, so a
       // command that tried it would be stopped by the timeout in CommandOf and give the wrong
       // exit code.
       return ::mkfifo(dir.File("pipe").c_str(), 0644) == 0 &&
              ::symlink("pipe", dir.File("out").c_str()) == 0;
     },
     1, "link", nullptr, "out (a symbolic link to pipe): it is a FIFO"},
    {"loop of links",
     [](const TempDir& dir) {
       // The link points at itself, so following it ends in ELOOP, whose system text is the end of
       // the expected message.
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
       // create_directory gives true when it has made the directory, and false without an error
       // when one was already there.
       return std::filesystem::create_directory(dir.File("out"));
     },
     1, "directory", nullptr, "out: it is a directory"},
};

// A command and the way it is run on the input "in".
struct Tool {
  // The first word has to be the program's name: DistTools selects by it, and the test of legal
  // names builds the expected message from it.
  std::string what;
  // Already quoted for the shell, since it is pasted into command lines as it stands.
  std::string binary;
  // Not owned: the bytes must outlive the Tool and hold no zero byte before their end.
  const char* input;      // the bytes of "in"
  std::string setup;      // a shell command run first, when not empty
  std::string arguments;  // before "-o FILE"
};

// The merge row cannot read "in" directly. Its setup first turns "in" into the single shard
// in.shard, which the command under test then merges.
std::vector<Tool> Tools() {
  const std::string dist = ShellQuoted(PELTRIX_DIST_BINARY);
  return {
      {"peltrix-pack", ShellQuoted(PELTRIX_PACK_BINARY), kFasta, "", "in"},
      {"peltrix-phylip", ShellQuoted(PELTRIX_PHYLIP_BINARY), kMat, "", "in"},
      {"peltrix-dist", dist, kFasta, "", "--quiet in"},
      {"peltrix-dist --shard", dist, kFasta, "", "--quiet --shard 1/1 in"},
      {"peltrix-dist merge", dist, kFasta, dist + " --shard 1/1 -o in.shard in",
       "merge in.shard"},
  };
}

// The threaded ways of peltrix-dist.
std::vector<Tool> DistTools() {
  std::vector<Tool> tools = Tools();
  // Drops the pack and phylip rows and keeps the three whose name begins with peltrix-dist.
  std::erase_if(tools, [](const Tool& tool) {
    return !tool.what.starts_with("peltrix-dist");
  });
  return tools;
}

// A directory holding the input of `tool`, made ready to run it.
bool Prepare(const TempDir& dir, const Tool& tool) {
  // The input has to be there before the setup runs, because the setup command reads it.
  if (!WriteFileBytes(dir.File("in"), tool.input)) return false;
  if (tool.setup.empty()) return true;
  const CommandResult setup = RunInDirectory(dir.path(), tool.setup);
  // An ASSERT macro can be used only in a function returning void, so the failure is recorded here
  // and the false result lets the caller stop.
  EXPECT_EQ(setup.exit_code, 0) << setup.err;
  return setup.exit_code == 0;
}

// The command line of `tool` writing to `output`.
std::string CommandOf(const Tool& tool, const std::string& output) {
  // When the time runs out, timeout exits with 124, which matches no exit code expected here, so a
  // command that hangs fails its test and does not block the run. `output` is not quoted, so
  // callers must pass names without characters special to the shell.
  return "timeout 10 " + tool.binary + " " + tool.arguments + " -o " + output;
}

// Prepare, with a file "out" holding "old" beside the input; gives what
// the directory holds then.
std::set<std::string> PrepareWithOldOutput(const TempDir& dir,
                                           const Tool& tool) {
  // The listing is taken last, so it covers "in", "out" and, for merge, the shard made by the
  // setup.
  EXPECT_TRUE(Prepare(dir, tool));
  EXPECT_TRUE(WriteFileBytes(dir.File("out"), "old"));
  return peltrix::testing::DirectoryEntries(dir.path());
}

// Nothing but `expected` and the captured outputs is in `dir`: no
// temporary file was left.
void ExpectOnly(const TempDir& dir, std::set<std::string> expected) {
  // RunInDirectory puts these two files into the directory it runs in. Adding them to a set does
  // no harm when a setup command has already left them in the listing.
  expected.insert({"stdout.txt", "stderr.txt"});
  EXPECT_EQ(peltrix::testing::DirectoryEntries(dir.path()), expected);
}

// For each tool, a run to a fresh name gives the reference bytes; the same command is then run
// against every row of kTargets, and either the bytes or the refusal is checked.
TEST(OutputTargets, OnlyARegularFileOrAnAbsentNameIsWritten) {
  for (const Tool& tool : Tools()) {
    TempDir reference_dir;
    ASSERT_TRUE(Prepare(reference_dir, tool)) << tool.what;
    const CommandResult reference =
        RunInDirectory(reference_dir.path(), CommandOf(tool, "expected"));
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    const std::string expected = ReadFileBytes(reference_dir.File("expected"));
    // With an empty reference, a file that was merely created or truncated would pass as correct
    // output.
    ASSERT_FALSE(expected.empty());

    for (const Target& target : kTargets) {
      SCOPED_TRACE(tool.what + " -o " + target.what);
      TempDir dir;
      ASSERT_TRUE(Prepare(dir, tool));
      // A target that cannot be made, such as the device without root, fails the test, but the
      // loop goes on so that the remaining kinds are still tried.
      if (!target.make(dir)) {
        ADD_FAILURE() << "cannot make the target: " << std::strerror(errno);
        continue;
      }
      const CommandResult run =
          RunInDirectory(dir.path(), CommandOf(tool, "out"));
      EXPECT_EQ(run.exit_code, target.exit_code) << run.err;
      EXPECT_EQ(KindAt(dir.File("out")), target.kind_after);
      if (target.written != nullptr) {
        EXPECT_EQ(run.err, "");
        // Read under the name of the file meant to receive the output: for the link to a regular
        // file that is "real", not "out".
        EXPECT_EQ(ReadFileBytes(dir.File(target.written)), expected);
      } else {
        EXPECT_NE(run.err.find(target.message_part), std::string::npos)
            << run.err;
      }
      // Nothing else appeared: no temporary file was left.
      for (const std::string& entry :
           peltrix::testing::DirectoryEntries(dir.path())) {
        // The rows leave different files of their own ("real", "pipe", "new"), so the listing is
        // not compared with a fixed set. It is searched for names that contain the target's name
        // between dots.
        EXPECT_EQ(entry.find(".out."), std::string::npos) << entry;
        EXPECT_EQ(entry.find(".real."), std::string::npos) << entry;
      }
    }
  }
}

// Runs the dist commands with two threads under limits that let no second thread start, and
// expects a clear message, exit code 1 and the old output untouched.
TEST(OutputTargets, AThreadTheSystemRefusesIsAMessageAndLeavesNoFile) {
#if defined(PELTRIX_UNDER_ASAN)
  GTEST_SKIP() << "the address space limit leaves no room for "
                  "AddressSanitizer's own reservations";
#endif
  for (const Tool& tool : DistTools()) {
    SCOPED_TRACE(tool.what);
    TempDir dir;
    const std::set<std::string> before = PrepareWithOldOutput(dir, tool);
    // A thread's stack is as large as the stack limit, more than the
    // address space allowed, so that no thread can start while the main
    // one runs.
    const CommandResult run = RunInDirectory(
        dir.path(),
        "{ ulimit -s 1000000 && ulimit -v 600000; } 2>/dev/null || exit 77; " +
            CommandOf(tool, "out") + " -t 2");
    // The shell gives 77 itself when a limit is refused. The redirection to /dev/null covers the
    // ulimit commands alone, so the tool's own messages are still caught. The limits are in KiB: a
    // stack of 1000000 cannot fit into an address space of 600000.
    if (run.exit_code == 77) GTEST_SKIP() << "the limits cannot be set";
    EXPECT_EQ(run.exit_code, 1) << run.err;
    // rfind with position 0 can match at the start only, so this tests that the message begins
    // with the text.
    EXPECT_EQ(run.err.rfind("peltrix-dist: out of system resources: ", 0), 0u)
        << run.err;
    EXPECT_EQ(ReadFileBytes(dir.File("out")), "old");
    ExpectOnly(dir, before);
  }
}

// Each case names one of its own inputs as an output, by the same name, by another name or through
// standard input, and must be refused with all the files unchanged.
TEST(OutputTargets, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  const std::string pack = ShellQuoted(PELTRIX_PACK_BINARY);
  const std::string phylip = ShellQuoted(PELTRIX_PHYLIP_BINARY);
  const std::string dist = ShellQuoted(PELTRIX_DIST_BINARY);
  // The arguments are whole command lines, since the position of -o, the subcommand and the
  // redirections differ from case to case.
  const struct {
    std::string arguments;
    std::string message_part;
  } cases[] = {
      {dist + " -o a.fa a.fa", "cannot write a.fa: it is the input a.fa"},
      {dist + " --shard 1/1 -o a.fa a.fa",
       "cannot write a.fa: it is the input a.fa"},
      {dist + " merge -o p1.shard p1.shard p2.shard",
       "cannot write p1.shard: it is the input p1.shard"},
      {dist + " merge -o p2.shard p1.shard p2.shard",
       "cannot write p2.shard: it is the input p2.shard"},
      {pack + " a.fa -o a.fa", "cannot write a.fa: it is the input a.fa"},
      {phylip + " x.mat -o x.mat", "cannot write x.mat: it is the input x.mat"},
      {phylip + " --number-names --names-table x.mat x.mat -o x.phy",
       "cannot write x.mat: it is the input x.mat"},
      {dist + " --format phylip --number-names --names-table a.fa a.fa",
       "cannot write a.fa: it is the input a.fa"},
      {dist + " merge --format phylip --number-names --names-table p1.shard "
              "-o out.phy p1.shard p2.shard",
       "cannot write p1.shard: it is the input p1.shard"},
      // Whatever the name.
      {dist + " -o link a.fa",
       "cannot write link (a symbolic link to a.fa): it is the input a.fa"},
      {pack + " a.fa -o hard", "cannot write hard: it is the input a.fa"},
      {pack + " - -o a.fa < a.fa", "cannot write a.fa: it is standard input"},
      {dist + " -o ./a.fa - < a.fa",
       "cannot write ./a.fa: it is standard input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("a.fa"), kFasta));
    ASSERT_TRUE(WriteFileBytes(dir.File("x.mat"), kMat));
    ASSERT_EQ(::symlink("a.fa", dir.File("link").c_str()), 0);
    // A hard link is the same file under an equal right, with no link to follow, so comparing
    // names or resolved paths would not show that "hard" is a.fa.
    ASSERT_EQ(::link(dir.File("a.fa").c_str(), dir.File("hard").c_str()), 0);
    // Makes p1.shard with --shard 1/2 and p2.shard with --shard 2/2. The `exit 1` stops at the
    // first failure; otherwise the loop would report the status of its last round.
    ASSERT_EQ(RunInDirectory(dir.path(), "for k in 1 2; do " + dist +
                                             " --shard $k/2 -o p$k.shard "
                                             "a.fa || exit 1; done")
                  .exit_code,
              0);
    // The shards have no constant to compare with, so their bytes are kept from before the run.
    const std::string p1 = ReadFileBytes(dir.File("p1.shard"));
    const std::string p2 = ReadFileBytes(dir.File("p2.shard"));
    const std::set<std::string> before =
        peltrix::testing::DirectoryEntries(dir.path());

    const CommandResult run =
        RunInDirectory(dir.path(), "timeout 10 " + c.arguments);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find(c.message_part), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFileBytes(dir.File("a.fa")), kFasta);
    EXPECT_EQ(ReadFileBytes(dir.File("x.mat")), kMat);
    EXPECT_EQ(ReadFileBytes(dir.File("p1.shard")), p1);
    EXPECT_EQ(ReadFileBytes(dir.File("p2.shard")), p2);
    ExpectOnly(dir, before);
  }
}

// For each tool, writes to "-" and to a name of the greatest length, compares both with a normal
// run, then checks the message for names that are directories.
TEST(OutputTargets, EveryLegalNameIsWrittenAndDashIsStandardOutput) {
  // 255 bytes is the usual limit for one file name on Linux. A temporary name made by adding to
  // such a name would be too long, so this catches a tool that builds one that way.
  const std::string longest(255, 'n');
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.what);
    TempDir dir;
    ASSERT_TRUE(Prepare(dir, tool));
    const CommandResult reference =
        RunInDirectory(dir.path(), CommandOf(tool, "expected"));
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    const std::string expected = ReadFileBytes(dir.File("expected"));
    std::set<std::string> entries =
        peltrix::testing::DirectoryEntries(dir.path());

    const CommandResult to_stdout =
        RunInDirectory(dir.path(), CommandOf(tool, "-"));
    EXPECT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.out, expected);
    // Also shows that no file called "-" was created.
    ExpectOnly(dir, entries);

    const CommandResult long_name =
        RunInDirectory(dir.path(), CommandOf(tool, longest));
    EXPECT_EQ(long_name.exit_code, 0) << long_name.err;
    EXPECT_EQ(ReadFileBytes(dir.File(longest)), expected);
    entries.insert(longest);
    ExpectOnly(dir, entries);

    for (const char* directory : {".", "..", "./"}) {
      const CommandResult refused =
          RunInDirectory(dir.path(), CommandOf(tool, directory));
      EXPECT_EQ(refused.exit_code, 1);
      // The message begins with the program alone: "peltrix-dist merge" is cut at its blank, at
      // index 12, to "peltrix-dist". For a name without a blank, find gives npos and substr keeps
      // it whole.
      EXPECT_EQ(refused.err, tool.what.substr(0, tool.what.find(' ')) +
                                 ": cannot write " + directory +
                                 ": it is a directory, not a regular file\n");
    }
  }
}

TEST(OutputTargets, AFileSizeLimitLeavesNoTemporaryFile) {
  // 21 sequences: output well beyond the limit of one block for every tool.
  std::string fasta;
  for (int k = 0; k < 21; ++k) {
    fasta += ">s" + std::to_string(k) + "\n";
    // The index moves through ACGT at a speed set by k, so the sequences differ. For k = 0 it is i
    // * 3 / 7, giving AAACCG at the start; for k = 4 it is i itself, giving ACGT repeated.
    for (int i = 0; i < 1000; ++i) fasta += "ACGT"[(i * (k + 3) / 7) % 4];
    fasta += "\n";
  }
  // Taken by value because the input is replaced below.
  for (Tool tool : Tools()) {
    if (tool.what == "peltrix-phylip") continue;  // its output is small
    SCOPED_TRACE(tool.what);
    // Points into `fasta`, which must not change or go away while the tool is in use.
    tool.input = fasta.c_str();
    TempDir dir;
    const std::set<std::string> before = PrepareWithOldOutput(dir, tool);
    // The core size is set to 0 because a core file left by the signal could appear in the
    // directory and upset the listing.
    const CommandResult run = RunInDirectory(
        dir.path(), "ulimit -c 0; ulimit -f 1 && " + CommandOf(tool, "out"));
    // A shell reports a command ended by a signal as 128 plus the signal's number; where SIGXFSZ
    // is 25, that is 153.
    EXPECT_EQ(run.exit_code, 128 + SIGXFSZ) << run.err;
    EXPECT_EQ(ReadFileBytes(dir.File("out")), "old");
    ExpectOnly(dir, before);
  }
}

// Unlike CommandOf, this adds no -o, so the caller decides where both the matrix and the names
// table go.
CommandResult RunPhylip(const TempDir& dir, const std::string& arguments) {
  return RunInDirectory(
      dir.path(),
      "timeout 10 " + ShellQuoted(PELTRIX_PHYLIP_BINARY) + " " + arguments);
}

// The steps share one directory and their order matters: the first two rely on out.phy not
// existing, and the third is the first to create it.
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
  // The matrix output was acceptable by itself; its absence shows that the names table was checked
  // before either was written.
  EXPECT_FALSE(FileIsPresent(dir.File("out.phy")));
  EXPECT_EQ(KindAt(dir.File("names")), "fifo");

  // The same file by two names.
  ASSERT_EQ(::symlink("out.phy", dir.File("alias").c_str()), 0);
  // "alias" is a dangling link here, because out.phy does not exist yet, so the two names have to
  // be recognised as one file before there is a file to compare.
  const CommandResult same =
      RunPhylip(dir, "--number-names --names-table alias in.mat -o ./out.phy");
  EXPECT_EQ(same.exit_code, 1);
  EXPECT_NE(same.err.find("are the same file"), std::string::npos) << same.err;
  EXPECT_FALSE(FileIsPresent(dir.File("out.phy")));

  // Standard output takes one of them, either one.
  const CommandResult table =
      RunPhylip(dir, "--number-names --names-table - in.mat -o out.phy");
  EXPECT_EQ(table.exit_code, 0) << table.err;
  // One line for each name in input order: the number that replaces it, a tab, then the name.
  EXPECT_EQ(table.out, "S01\tone\nS02\ttwo\n");
  EXPECT_TRUE(FileIsPresent(dir.File("out.phy")));
  // Without -o the matrix goes to standard output too, so both outputs ask for it.
  const CommandResult both =
      RunPhylip(dir, "--number-names --names-table - in.mat");
  EXPECT_EQ(both.exit_code, 1);
  EXPECT_EQ(both.err,
            "peltrix-phylip: only one output can go to standard output\n");
  EXPECT_EQ(both.out, "");
}

}  // namespace
}  // namespace peltrix::tools
