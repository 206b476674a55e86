// The peltrix-dist command as a user runs it: its options, its refusals,
// its inputs and outputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "random_alignment.h"
#include "run_command.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using peltrix::testing::DirectoryEntries;
using peltrix::testing::ReadFileBytes;
using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;
using tools::testing::CommandResult;
using tools::testing::ShellQuoted;

// Four sequences: 1 and 2 alike, 3 apart, 4 without a site in common with
// 3 (gapped where 3 is not).
constexpr std::string_view kFasta =
    ">one\nACGTACGTACGTACGTACGT\n"
    ">two\nACGTACGTACGTACGTACGC\n"
    ">three\nACGTAC----GTTCGAACGA\n"
    ">four\n------GTAC----------\n";

// Fixture of the tests here. GoogleTest builds a new object for each test, so every test starts in
// its own directory with a new in.fasta, and the files one test leaves are not seen by the next.
class DistCommand : public ::testing::Test {
 protected:
  // The ASSERT matters: a fatal failure in SetUp keeps the test body from running on a missing
  // input. A test may overwrite in.fasta afterwards, as the one on alphabets does for each of its
  // cases.
  void SetUp() override {
    ASSERT_TRUE(WriteFileBytes(dir_.File("in.fasta"), std::string(kFasta)));
  }

  // The arguments go to the shell unquoted, so that a caller can pass several words or a
  // redirection such as "- < in.fasta". File names in them are relative to the test's directory. A
  // name holding a blank would need quoting by the caller.
  CommandResult Run(const std::string& arguments) {
    return tools::testing::RunInDirectory(
        dir_.path(), ShellQuoted(PELTRIX_DIST_BINARY) + " " + arguments);
  }

  TempDir dir_;
};

// The lines of `text` without their '\n'. A final line end adds no empty line, so "a\nb\n" and
// "a\nb" both give two lines, and the line counts checked below count real lines only. Empty text
// gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // Without a further '\n', `end` is npos and `end - at` is a huge count, which substr cuts to
    // what is left of the text.
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Splits by two rules. With a tab, empty fields are kept, so "a\t\tb" gives three and a column
// keeps its index. With another separator, runs of it count as one and leading ones are dropped,
// so "  0.1  0.2" gives two, as columns padded with blanks need.
std::vector<std::string> Fields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  for (const char c : line) {
    if (c == separator) {
      if (separator == '\t' || !field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // The last field has no separator after it and is added here. With a tab that holds for an empty
  // one too, so an empty line gives one empty field.
  if (separator == '\t' || !field.empty()) fields.push_back(field);
  return fields;
}

TEST_F(DistCommand, WritesTsvFromAFileGzipOrStandardInput) {
  const CommandResult plain = Run("in.fasta");
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  // The 20 missing characters are the gaps of the whole alignment: 4 in "three" and 16 in "four".
  EXPECT_EQ(plain.err,
            "peltrix-dist: A, C, G, T compared; missing: - 20 (--gap CHARS "
            "for another rule)\n");
  const std::vector<std::string> lines = Lines(plain.out);
  // The heading and the 4 * 3 / 2 = 6 pairs.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0],
            "i\tj\tname_i\tname_j\tsites\ttransitions\ttransversions\t"
            "gap_runs\tpercent_difference\tA\tse_A\tB\tse_B\tK\tse_K\tstatus");
  // Identical but for one transition at the end.
  EXPECT_EQ(Fields(lines[1], '\t').size(), 16u);
  // Compares the line up to the percentage: one transition in 20 sites is 5 percent, so "\t5\t"
  // marks where the counts end. Were it absent, find would give npos and the whole line would be
  // compared, and fail.
  EXPECT_EQ(lines[1].substr(0, lines[1].find("\t5\t")),
            "1\t2\tone\ttwo\t20\t1\t0\t0");
  // "four" has bases in columns 7 to 10 only, just where "three" is gapped. No site is left, so
  // the counts are 0 and each figure derived from them is NA.
  EXPECT_EQ(lines[6],
            "3\t4\tthree\tfour\t0\t0\t0\t0\tNA\tNA\tNA\tNA\tNA\tNA"
            "\tNA\tno_sites");

  gzFile gz = gzopen(dir_.File("in.fasta.gz").c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  ASSERT_EQ(gzwrite(gz, kFasta.data(), static_cast<unsigned>(kFasta.size())),
            static_cast<int>(kFasta.size()));
  // gzclose writes out what zlib still buffers and the gzip trailer, so the file is whole only
  // after it and must be closed before the runs below read it.
  ASSERT_EQ(gzclose(gz), Z_OK);
  // However the input arrives, and with either value of -t, the output must be the same bytes as
  // that of the plain run.
  for (const char* arguments :
       {"in.fasta.gz", "- < in.fasta", "- < in.fasta.gz", "-t 1 in.fasta",
        "-t 5 in.fasta", "-- in.fasta"}) {
    const CommandResult again = Run(arguments);
    EXPECT_EQ(again.exit_code, 0) << arguments << again.err;
    EXPECT_EQ(again.out, plain.out) << arguments;
  }
  // Standard input is read from where it stands, a file or a pipe (its
  // first line, 11 bytes, taken before).
  ASSERT_TRUE(WriteFileBytes(dir_.File("after.txt"),
                             "read first\n" + std::string(kFasta)));
  // With bs=1, dd takes exactly the 11 bytes of "read first\n" and nothing beyond. The braces
  // around both commands make them share one open standard input, so peltrix-dist starts at the
  // byte where dd stopped.
  const std::string rest = "dd bs=1 count=11 of=/dev/null 2>/dev/null; " +
                           ShellQuoted(PELTRIX_DIST_BINARY) + " -";
  // Both forms are needed: a file has an offset and can be rewound, so a program that sought to
  // its start would read "read first" again, while a pipe cannot seek at all.
  for (const std::string& command :
       {"{ " + rest + "; } < after.txt", "cat after.txt | { " + rest + "; }"}) {
    const CommandResult after =
        tools::testing::RunInDirectory(dir_.path(), command);
    EXPECT_EQ(after.exit_code, 0) << command << after.err;
    EXPECT_EQ(after.out, plain.out) << command;
  }
}

TEST_F(DistCommand, MaxDistanceKeepsThePairsAtOrBelowIt) {
  const CommandResult all = Run("in.fasta");
  ASSERT_EQ(all.exit_code, 0);
  std::vector<double> ks;
  for (const std::string& line : Lines(all.out)) {
    const std::vector<std::string> f = Fields(line, '\t');
    // The heading is passed over here as well, since its last field reads "status". Pairs without
    // a K are left out before stod, which would throw on "NA".
    if (f[15] == "ok") ks.push_back(std::stod(f[13]));
  }
  ASSERT_GE(ks.size(), 3u);
  std::sort(ks.begin(), ks.end());
  char limit[32];
  // to_chars without a precision writes the shortest text that reads back as the same double. The
  // limit is thus exactly ks[1], and the pair lying on the limit itself is tested; a rounded limit
  // could fall just below it. The buffer gets no terminating zero, hence the string made from
  // (limit, end).
  const auto [end, error] = std::to_chars(limit, limit + 32, ks[1]);
  const CommandResult sparse =
      Run("--max-distance " + std::string(limit, end) + " in.fasta");
  ASSERT_EQ(sparse.exit_code, 0) << sparse.err;
  const std::vector<std::string> lines = Lines(sparse.out);
  // Two pairs are right only while the third smallest K is larger than the second. A change to
  // kFasta that made them equal would let a third pair through.
  ASSERT_EQ(lines.size(), 3u) << sparse.out;  // the header and two pairs
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> f = Fields(lines[k], '\t');
    EXPECT_EQ(f[15], "ok");
    EXPECT_LE(std::stod(f[13]), ks[1]);
  }
}

TEST_F(DistCommand, WritesPhylipMatricesOfTheDistances) {
  // Leaves out "four", because its pair with "three" has no K and the matrix would be refused.
  ASSERT_TRUE(
      WriteFileBytes(dir_.File("three.fasta"),
                     std::string(kFasta.substr(0, kFasta.find(">four")))));
  const CommandResult tsv = Run("three.fasta");
  ASSERT_EQ(tsv.exit_code, 0);
  std::vector<double> k;  // (1,2), (1,3), (2,3)
  for (std::size_t row = 1; row <= 3; ++row)
    k.push_back(std::stod(Fields(Lines(tsv.out)[row], '\t')[13]));

  // A strict PHYLIP row holds the name in exactly ten columns, then the values, which is why the
  // checks below cut each row at 10.
  const CommandResult square = Run("--format phylip --digits 4 three.fasta");
  ASSERT_EQ(square.exit_code, 0) << square.err;
  const std::vector<std::string> lines = Lines(square.out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "    3");
  EXPECT_EQ(lines[1].substr(0, 10), "one       ");
  EXPECT_EQ(lines[3].substr(0, 10), "three     ");
  // The full matrix made from the three values of the TSV: symmetric, with zeros on the diagonal.
  const double expected[3][3] = {
      {0, k[0], k[1]}, {k[0], 0, k[2]}, {k[1], k[2], 0}};
  for (int i = 0; i < 3; ++i) {
    const std::vector<std::string> f = Fields(lines[i + 1].substr(10), ' ');
    ASSERT_EQ(f.size(), 3u) << lines[i + 1];
    for (int j = 0; j < 3; ++j) {
      // The number of characters after the point: "0.0513" has 6, its point is at 1, and 6 - 1 - 1
      // = 4.
      EXPECT_EQ(f[j].size() - f[j].find('.') - 1, 4u) << f[j];
      // Rounding to four digits moves a value by at most half a unit of the last one, 0.00005.
      EXPECT_NEAR(std::stod(f[j]), expected[i][j], 0.00005) << f[j];
    }
  }

  // In the lower triangle a row holds only the distances to the sequences before it, without the
  // diagonal. The first row is therefore a name alone, and the third is a name and two values,
  // three fields.
  const CommandResult lower =
      Run("--format phylip-lower --relaxed-names three.fasta");
  ASSERT_EQ(lower.exit_code, 0) << lower.err;
  const std::vector<std::string> rows = Lines(lower.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1], "one  ");
  EXPECT_EQ(rows[2].substr(0, 5), "two  ");
  EXPECT_EQ(Fields(rows[3], ' ').size(), 3u);
}

TEST_F(DistCommand, PhylipRefusesAPairWithoutKUnlessGivenAValue) {
  const CommandResult refused = Run("--format phylip -o out.phy in.fasta");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "peltrix-dist: in.fasta: the pair of sequence 3 (\"three\") and "
            "sequence 4 (\"four\") has no distance K (no_sites); --undefined "
            "VALUE writes VALUE for such pairs\n");
  // Neither out.phy nor a temporary file may remain after the refusal. stdout.txt and stderr.txt
  // come from running the command, not from peltrix-dist's own output option.
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::set<std::string>{"in.fasta", "stdout.txt", "stderr.txt"}));

  // Pairs among the first three sequences have 16 or 20 sites and pass a minimum of 15. "four"
  // shares only 4 with "one", so that pair, which does have sites, is now refused too.
  const CommandResult few = Run("--format phylip --min-sites 15 in.fasta");
  EXPECT_EQ(few.exit_code, 1);
  EXPECT_NE(few.err.find("(few_sites)"), std::string::npos) << few.err;

  const CommandResult given =
      Run("--format phylip --undefined -1 --digits 2 in.fasta");
  ASSERT_EQ(given.exit_code, 0) << given.err;
  const std::vector<std::string> lines = Lines(given.out);
  ASSERT_EQ(lines.size(), 5u);
  // The last two columns of the last row, seven characters each: the pair of "three" and "four"
  // with the value given for it, and the diagonal, which stays 0.
  EXPECT_EQ(lines[4].substr(lines[4].size() - 14), "  -1.00   0.00");
}

TEST_F(DistCommand, PhylipRefusesNamesItCannotTellApart) {
  ASSERT_TRUE(WriteFileBytes(dir_.File("names.fasta"),
                             ">a long name 1\nACGT\n>a long name 2\nACGA\n"));
  const CommandResult strict = Run("--format phylip names.fasta");
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_EQ(strict.err,
            "peltrix-dist: names.fasta: sequence 1 (\"a long name 1\") and "
            "sequence 2 (\"a long name 2\") both become \"a long nam\" when "
            "cut to 10 characters; rename them, or use --number-names (S01, "
            "S02, ... for programs that read 10-character names, such as "
            "PHYLIP's neighbor; --names-table FILE keeps the full names) or "
            "--relaxed-names (for programs that read relaxed names)\n");
  // Relaxed names are not cut, so the clash is gone, but a blank would end the name early for a
  // reader that splits the row at blanks. These names are refused for that instead.
  const CommandResult relaxed =
      Run("--format phylip --relaxed-names names.fasta");
  EXPECT_EQ(relaxed.exit_code, 1);
  EXPECT_EQ(relaxed.err,
            "peltrix-dist: names.fasta: the name of sequence 1 (\"a long name "
            "1\") holds a blank, which relaxed names cannot write; leave out "
            "--relaxed-names\n");
}

TEST_F(DistCommand, OutputFileAppearsOnlyWhenComplete) {
  // An earlier output with known content shows whether a refused run touched it.
  ASSERT_TRUE(WriteFileBytes(dir_.File("out.tsv"), "old"));
  ASSERT_TRUE(WriteFileBytes(dir_.File("bad.fasta"), ">a\nACGT\n>b\nAC\n"));
  const CommandResult refused = Run("-o out.tsv bad.fasta");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err,
            "peltrix-dist: bad.fasta:3: sequence 2 (\"b\") has 2 positions, "
            "but sequence 1 (\"a\") has 4; the sequences of an alignment must "
            "all have the same length\n");
  EXPECT_EQ(ReadFileBytes(dir_.File("out.tsv")), "old");

  const CommandResult written = Run("-o out.tsv in.fasta");
  ASSERT_EQ(written.exit_code, 0) << written.err;
  EXPECT_EQ(written.out, "");
  // The file must hold the same bytes as standard output and nothing of the old content. The
  // comparison runs the command again, so stdout.txt is rewritten before the directory is listed.
  EXPECT_EQ(ReadFileBytes(dir_.File("out.tsv")), Run("in.fasta").out);
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::set<std::string>{"bad.fasta", "in.fasta", "out.tsv",
                                   "stdout.txt", "stderr.txt"}));

  const CommandResult nowhere = Run("-o no/such/dir/out.tsv in.fasta");
  EXPECT_EQ(nowhere.exit_code, 1);
  EXPECT_EQ(nowhere.err,
            "peltrix-dist: cannot write no/such/dir/out.tsv: No such file or "
            "directory\n");
}

TEST_F(DistCommand, AnOutputNamedGzIsCompressedAndSyncChangesNoByte) {
  // The merge cases of the table read in.shard, so it has to be written before them.
  ASSERT_EQ(Run("--shard 1/1 -o in.shard in.fasta").exit_code, 0);
  const struct {
    std::string plain;  // the run to standard output
    std::string to_file;
    std::string file;
    bool compressed;
  } cases[] = {
      {"in.fasta", "-o out.tsv.gz in.fasta", "out.tsv.gz", true},
      {"in.fasta", "--sync -o out.tsv in.fasta", "out.tsv", false},
      {"in.fasta", "--sync -o sync.tsv.gz in.fasta", "sync.tsv.gz", true},
      {"--format phylip --undefined 5 in.fasta",
       "--format phylip --undefined 5 -o out.phy.gz in.fasta", "out.phy.gz",
       true},
      {"merge in.shard", "merge -o merged.tsv.gz in.shard", "merged.tsv.gz",
       true},
      {"merge in.shard", "merge --sync -o merged.tsv in.shard", "merged.tsv",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to_file);
    const CommandResult plain = Run(c.plain);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const CommandResult written = Run(c.to_file);
    ASSERT_EQ(written.exit_code, 0) << written.err;
    EXPECT_EQ(written.out, "");
    const std::string bytes = ReadFileBytes(dir_.File(c.file));
    if (c.compressed) {
      // The two bytes that begin every gzip file.
      EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");
      // The content is compared after unpacking, not the compressed bytes, and with the gzip
      // program, so that a reader other than peltrix-dist accepts the file.
      const CommandResult unpacked =
          tools::testing::RunInDirectory(dir_.path(), "gzip -dc " + c.file);
      EXPECT_EQ(unpacked.exit_code, 0) << unpacked.err;
      EXPECT_EQ(unpacked.out, plain.out);
    } else {
      EXPECT_EQ(bytes, plain.out);
    }
  }
}

// The signals whose default ends peltrix-dist while it writes, SIGKILL
// included.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT,
                                  SIGPIPE, SIGUSR1, SIGALRM, SIGKILL};

// peltrix-dist run in the background, its output thrown away, without a
// core file, with kEndingSignals at their defaults but `ignored` (0:
// none). Killed at the end of the test should it still run.
class BackgroundDist {
 public:
  // Starts the process and returns at once in the parent, where pid_ is then the child's number,
  // or -1 if fork failed. The child never returns from here: it ends in execv or _exit.
  BackgroundDist(const std::string& directory,
                 std::vector<std::string> arguments, int ignored) {
    arguments.insert(arguments.begin(), PELTRIX_DIST_BINARY);
    std::vector<char*> argv;
    // argv is built before the fork, so the child need not allocate memory for it. It points into
    // the strings of `arguments`, a parameter taken by value that lives until execv has read it.
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ != 0) return;
    // A blocked signal stays blocked across execv. Were one inherited from the test runner, the
    // signal sent later would stay pending and the process would not end.
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    // execv resets handlers to the default but keeps ignored signals ignored, so a runner started
    // under nohup would pass on its ignored SIGHUP. SIGKILL is left out because its action cannot
    // be changed.
    for (const int s : kEndingSignals)
      if (s != SIGKILL) (void)::signal(s, s == ignored ? SIG_IGN : SIG_DFL);
    // SIGQUIT dumps core by default, and a core file in the directory would break the comparison
    // of its entries.
    const rlimit no_core{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &no_core);
    const int null = ::open("/dev/null", O_RDWR);
    // _exit, not exit: the child is a copy of the test process and must not flush its buffered
    // output a second time or run its exit handlers. The status 127 follows the shell's for a
    // command that could not be run.
    if (null < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
    for (const int fd : {0, 1, 2}) (void)::dup2(null, fd);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ~BackgroundDist() {
    // The guard is essential: kill takes -1 as every process it may signal and 0 as the whole
    // process group of the test.
    if (pid_ <= 0) return;
    (void)::kill(pid_, SIGKILL);
    (void)Wait();
  }
  // A copy would kill and wait for the same process a second time.
  BackgroundDist(const BackgroundDist&) = delete;
  BackgroundDist& operator=(const BackgroundDist&) = delete;

  // Greater than 0 while the process has not been waited for, 0 afterwards, and -1 when fork
  // failed.
  pid_t pid() const { return pid_; }

  // Its wait status once it ended; -1 when not started.
  int Wait() {
    int status = -1;
    // Once waited for, the number may be given to another process. Setting pid_ to 0 keeps the
    // destructor from killing that one, and makes a second Wait return -1.
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = 0;
    return status;
  }

  // Waits until the process writes a temporary file in `directory`, one
  // whose name begins with `prefix` or one without a name: false once it
  // ended, or after a minute.
  bool AwaitFile(const std::string& directory, std::string_view prefix) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // What the descriptor of a file without a name links to.
    const std::string unnamed = directory + "/#";
    // Linux lists the open descriptors of a process here as links. A file opened without a name
    // shows as its directory, "/#" and a number, so `directory` must be the resolved path, without
    // symbolic links, to match.
    const std::string descriptors = "/proc/" + std::to_string(pid_) + "/fd";
    while (std::chrono::steady_clock::now() < until) {
      for (const std::string& name : DirectoryEntries(directory)) {
        if (name.starts_with(prefix)) return true;
      }
      for (const std::string& fd : DirectoryEntries(descriptors)) {
        std::string path = descriptors;
        path += '/';
        path += fd;
        char link[4096];
        // readlink adds no terminating zero, so the text is taken by its size. It returns -1 when
        // the descriptor was closed since the listing, and that entry is passed over.
        const ssize_t size = ::readlink(path.c_str(), link, sizeof link);
        if (size > 0 && std::string_view(link, static_cast<std::size_t>(size))
                            .starts_with(unnamed))
          return true;
      }
      int status = 0;
      // WNOHANG asks without blocking whether the process has ended. If so, this call has taken
      // its status, and a later Wait can only give -1.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

TEST_F(DistCommand, ASignalWhileWritingLeavesNoTemporaryFile) {
  // 4,498,500 pairs, long enough to be stopped while they are written; none
  // is at a distance of -1 or less, so the output stays one line.
  const testing::TextAlignment text =
      testing::RandomAlignment(11, {.sequences = 3000, .length = 200});
  ASSERT_TRUE(WriteFileBytes(dir_.File("big.fasta"), testing::ToFasta(text)));
  // A limit of -1 leaves out every pair, so this is the heading alone, which is also what the big
  // run writes when it is left to finish.
  const std::string header = Run("--max-distance -1 in.fasta").out;
  const std::string old = "the file as it was\n";
  ASSERT_TRUE(WriteFileBytes(dir_.File("out.tsv"), old));
  // Listed after the run above, so that the stdout.txt and stderr.txt it leaves are already among
  // the entries.
  const std::set<std::string> entries = DirectoryEntries(dir_.path());
  const std::vector<std::string> arguments = {
      "-t", "2", "--max-distance", "-1", "-o", "out.tsv", "big.fasta"};

  for (const int signal_number : kEndingSignals) {
    SCOPED_TRACE(::strsignal(signal_number));
    BackgroundDist dist(dir_.path(), arguments, 0);
    ASSERT_GT(dist.pid(), 0);
    // Without this wait the signal could arrive before the temporary file exists, and the test
    // would pass without testing anything.
    ASSERT_TRUE(dist.AwaitFile(dir_.path(), ".out.tsv."));
    ASSERT_EQ(::kill(dist.pid(), signal_number), 0);
    const int status = dist.Wait();
    // The process must end by the signal itself, not by an exit with some status, so that whoever
    // started it can tell it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    // This holds for SIGKILL too, which no process can catch: the killed program has no chance to
    // remove a file, so one with a name in this directory would be left behind and fail here.
    EXPECT_EQ(DirectoryEntries(dir_.path()), entries);
    EXPECT_EQ(ReadFileBytes(dir_.File("out.tsv")), old);
  }

  // A hang-up it was started ignoring (nohup) leaves it to finish.
  BackgroundDist dist(dir_.path(), arguments, SIGHUP);
  ASSERT_GT(dist.pid(), 0);
  ASSERT_TRUE(dist.AwaitFile(dir_.path(), ".out.tsv."));
  ASSERT_EQ(::kill(dist.pid(), SIGHUP), 0);
  const int status = dist.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The same entries as before, since out.tsv already existed: the finished run replaces its
  // content and adds no name.
  EXPECT_EQ(DirectoryEntries(dir_.path()), entries);
  EXPECT_EQ(ReadFileBytes(dir_.File("out.tsv")), header);
}

TEST_F(DistCommand, RefusesWrongCommandLinesAndInputs) {
  struct Case {
    std::string arguments;
    int exit_code;
    std::string err;
  };
  // Status 2 goes with a wrong command line, which also points to --help; status 1 goes with an
  // input that cannot be opened or read as an alignment.
  const Case cases[] = {
      {"--frobnicate in.fasta", 2,
       "peltrix-dist: unknown option --frobnicate\nTry 'peltrix-dist --help' "
       "for more information.\n"},
      {"", 2,
       "peltrix-dist: no input file given (\"-\" reads standard input)\nTry "
       "'peltrix-dist --help' for more information.\n"},
      {"--format mat --digits 3 in.fasta", 2,
       "peltrix-dist: option --digits does not apply to --format mat (it is "
       "for phylip only)\nTry 'peltrix-dist --help' for more information.\n"},
      {"absent.fasta", 1,
       "peltrix-dist: cannot open absent.fasta: No such file or directory\n"},
      {"- < /dev/null", 1,
       "peltrix-dist: standard input: this is not a FASTA file: it holds no "
       "header line beginning with '>'\n"},
  };
  for (const Case& c : cases) {
    const CommandResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.arguments;
    EXPECT_EQ(result.err, c.err) << c.arguments;
    EXPECT_EQ(result.out, "") << c.arguments;
  }
  const CommandResult help = Run("--help");
  EXPECT_EQ(help.exit_code, 0);
  // rfind with position 0 can match only at the start, so this checks how the text begins.
  EXPECT_EQ(help.out.rfind("Usage: peltrix-dist [OPTION]... ALIGNMENT\n", 0),
            0u);
}

TEST_F(DistCommand, ReportCountsAreTheTsvCountsWithDeletionAndRange) {
  const testing::TextAlignment text =
      testing::RandomAlignment(8, {.sequences = 12,
                                   .length = 4000,
                                   .gap_opening = 0.001,
                                   .longest_gap = 300});
  ASSERT_TRUE(WriteFileBytes(dir_.File("mid.fasta"), testing::ToFasta(text)));
  // The options change which columns are counted, and both formats must apply them alike: the
  // counts of each pair are taken from the report and from the TSV, put in one form and compared.
  for (const char* options : {"--complete-deletion", "--range 333-3500",
                              "--range 10-3900 "
                              "--complete-deletion"}) {
    SCOPED_TRACE(options);
    const CommandResult tsv = Run(std::string(options) + " mid.fasta");
    const CommandResult report =
        Run(std::string(options) + " --format report mid.fasta");
    ASSERT_EQ(tsv.exit_code, 0) << tsv.err;
    ASSERT_EQ(report.exit_code, 0) << report.err;
    // "  # of gaps G  their sizes:..." and "Total = S Transi = T  Transv =
    // V ..." of each pair, in pair order.
    std::vector<std::string> from_report;
    // The line of gaps comes before the "Total" line of its pair, so the number is kept until that
    // line completes the entry.
    std::string gaps;
    for (const std::string& line : Lines(report.out)) {
      if (line.rfind("  # of gaps ", 0) == 0) {
        // Split at blanks, the line gives "#", "of", "gaps" and then the number.
        gaps = Fields(line, ' ')[3];
      } else if (line.rfind("Total = ", 0) == 0) {
        // The words are "Total", "=", S, "Transi", "=", T, "Transv", "=", V, which puts the three
        // counts at 2, 5 and 8.
        const std::vector<std::string> f = Fields(line, ' ');
        from_report.push_back(f[2] + " " + f[5] + " " + f[8] + " " + gaps);
      }
    }
    std::vector<std::string> from_tsv;
    const std::vector<std::string> rows = Lines(tsv.out);
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const std::vector<std::string> f = Fields(rows[r], '\t');
      from_tsv.push_back(f[4] + " " + f[5] + " " + f[6] + " " + f[7]);
    }
    // 12 * 11 / 2 pairs. Without this check two empty lists would compare equal.
    EXPECT_EQ(from_report.size(), 66u);
    EXPECT_EQ(from_report, from_tsv);
    // Both sides are truth values: the sentence has to be there exactly when no --range was given.
    EXPECT_EQ(report.out.find("Whole sequence analyzed") != std::string::npos,
              std::string(options).find("--range") == std::string::npos);
  }
}

TEST_F(DistCommand, ShowsProgressOnlyOnATerminal) {
  const testing::TextAlignment text =
      testing::RandomAlignment(5, {.sequences = 60, .length = 2000});
  ASSERT_TRUE(WriteFileBytes(dir_.File("big.fasta"), testing::ToFasta(text)));
  const std::string expected = Run("big.fasta").out;
  // Standard error is a file here: the rule alone.
  EXPECT_EQ(
      Run("big.fasta").err.rfind("peltrix-dist: A, C, G, T compared; ", 0), 0u);

  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "on a terminal");
    peltrix::testing::PtySession session;
    std::vector<std::string> argv = {PELTRIX_DIST_BINARY, "-t", "2"};
    if (quiet) argv.push_back("--quiet");
    // The full path, since the session is not given the test's directory to run in.
    argv.push_back(dir_.File("big.fasta"));
    ASSERT_TRUE(session.Start(argv));
    peltrix::testing::ProcessEnd end;
    ASSERT_TRUE(session.WaitForExit(&end, 20000));
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    session.ReadScreen(100);
    EXPECT_EQ(session.StandardOutput(), expected);
    // 60 sequences make 60 * 59 / 2 = 1,770 pairs.
    const bool shown = session.screen().find("100%, 1,770 of 1,770 pairs") !=
                       std::string::npos;
    EXPECT_EQ(shown, !quiet) << session.Report();
    if (!quiet) {
      // The line is erased at the end.
      EXPECT_NE(session.screen().rfind("\r\x1b[K"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace peltrix::dist

namespace peltrix::dist {
namespace {

// What each alphabet gives: the sites of the one pair and the line on
// standard error, or the refusal.
TEST_F(DistCommand, ComparesTheBasesAloneAndRefusesProteinLetters) {
  // The sites follow from the columns left. In the first case N, R, Y and ? take 4 of 8 columns
  // away; with --gap - only the '-' column goes, which leaves 7; without --rna the two columns of
  // U go, which leaves 6. In the protein case M passes, being a nucleotide code for A or C, so the
  // refusal names the E in column 2.
  const struct {
    const char* what;
    const char* fasta;
    const char* options;
    int exit_code;
    const char* sites;  // of the pair, "" when refused
    const char* err;
  } cases[] = {
      {"DNA with N, ? and IUPAC codes", ">a\nACGTNRY?\n>b\nACGTACGT\n", "", 0,
       "4",
       "peltrix-dist: A, C, G, T compared; missing: ? 1, N 1, R 1, Y 1 "
       "(--gap CHARS for another rule)\n"},
      {"the rule of --gap", ">a\nACGTNRY-\n>b\nACGTACGT\n", "--gap -", 0, "7",
       "peltrix-dist: gaps: - 1 (--gap -); every other character compared\n"},
      {"RNA without --rna", ">a\nACGUACGU\n>b\nacguacgu\n", "", 0, "6",
       "peltrix-dist: A, C, G, T compared; missing: U 2, u 2 (--gap CHARS "
       "for another rule)\n"},
      {"RNA with --rna", ">a\nACGUACGU\n>b\nacguacgu\n", "--rna", 0, "8",
       "peltrix-dist: A, C, G, T, U compared; missing: none (--gap CHARS for "
       "another rule)\n"},
      {"X is missing", ">a\nACGTXX\n>b\nACGTAC\n", "", 0, "4",
       "peltrix-dist: A, C, G, T compared; missing: X 2 (--gap CHARS for "
       "another rule)\n"},
      {"protein", ">a\nACGT\n>p53\nMEEPQSDP\n", "", 1, "",
       "peltrix-dist: in.fasta:4: sequence 2 (\"p53\") holds 'E' in column 2, "
       "a letter that is no nucleotide code: is this a protein alignment? "
       "Only nucleotide sequences are compared\n"},
      {"digits", ">a\nAC1T\n>b\nACGT\n", "", 1, "",
       "peltrix-dist: in.fasta:2: column 3 holds '1', which is not a "
       "sequence character: a sequence holds letters and - . ? ~ * only\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the in.fasta of SetUp, so that the messages name the same file in every case.
    ASSERT_TRUE(WriteFileBytes(dir_.File("in.fasta"), c.fasta));
    const CommandResult result =
        Run(std::string(c.options) + (*c.options ? " " : "") + "in.fasta");
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err, c.err);
    if (c.exit_code != 0) {
      EXPECT_EQ(result.out, "");
      // A refused run has no table whose sites could be checked.
      continue;
    }
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;  // the heading and the pair
    // at() throws on a line with too few fields, which fails the test instead of reading past the
    // end.
    EXPECT_EQ(Fields(lines[1], '\t').at(4), c.sites) << lines[1];
  }
}

}  // namespace
}  // namespace peltrix::dist
