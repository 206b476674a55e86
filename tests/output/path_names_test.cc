/*
 * Checks how a typed report name becomes an absolute path and how the matrix file names are
 * derived from it. AbsolutePath takes the current directory as an argument, so its cases need no
 * real directories, while ExpandPath supplies the real one. SplitPath and MatrixFileNamesFor are
 * held to the same rule: the extension starts at the first dot after the last slash.
 */
#include "output/path_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace peltrix::output {
namespace {

TEST(AbsolutePath, ResolvesStepsOnTheTextAlone) {
  struct Case {
    const char* name;
    const char* current;
    const char* expected;
  };
  // Steps are resolved from left to right: in "a/./b/../c.txt" the single dot is skipped and the
  // double dot takes back "b", which leaves "a/c.txt". Steps above the root are dropped, so four
  // of them from "/a/b" still end at "/out.txt". "missing" need not exist.
  const Case cases[] = {
      {"out.txt", "/home/user", "/home/user/out.txt"},
      {"Out.TXT", "/home/user", "/home/user/Out.TXT"},
      {"./out.txt", "/home/user", "/home/user/out.txt"},
      {"../out.txt", "/home/user", "/home/out.txt"},
      {"a/./b/../c.txt", "/w", "/w/a/c.txt"},
      {"missing/../out.txt", "/w", "/w/out.txt"},
      {"../../../../out.txt", "/a/b", "/out.txt"},
      {"sub//out.txt", "/w", "/w/sub/out.txt"},
      {"/abs/x/../y.txt", "/ignored", "/abs/y.txt"},
      {"//abs///y.txt", "/ignored", "/abs/y.txt"},
      {"out.txt", "/", "/out.txt"},
      {"out.txt", "/w/", "/w/out.txt"},
      {" spaced ", "/w", "/w/ spaced "},
      // A name that ends in a directory step keeps naming a directory.
      {"sub/", "/w", "/w/sub/"},
      {"sub/.", "/w", "/w/sub/"},
      {"sub/x/..", "/w", "/w/sub/"},
      {"..", "/", "/"},
      {"/", "/w", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.current);
    EXPECT_EQ(AbsolutePath(c.name, c.current), c.expected);
  }
}

TEST(AbsolutePath, CutsNothing) {
  // The result is 201 characters long: 121 for the directory, one slash and 79 for the name.
  const std::string directory = "/" + std::string(120, 'd');
  const std::string name = std::string(79, 'n');
  EXPECT_EQ(AbsolutePath(name, directory), directory + "/" + name);
}

TEST(ExpandPath, PutsTheCurrentDirectoryInFront) {
  std::error_code error;
  const std::string current = std::filesystem::current_path(error).native();
  ASSERT_FALSE(error);
  EXPECT_EQ(ExpandPath("report.txt"), AbsolutePath("report.txt", current));
  EXPECT_EQ(ExpandPath("/x/./y"), "/x/y");
}

TEST(MatrixFileNamesFor, ReplacesTheExtensionOfTheReportName) {
  struct Case {
    const char* report;
    const char* lower;
    const char* upper;
  };
  // For ".hidden" the first dot is the first character, so the name part is empty and ".mat" is
  // all that remains. A report called x.mat gets its own name back as the lower file, which is the
  // collision WriteMatrixOutputs has to refuse.
  const Case cases[] = {
      {"", "Dmatrix.mat", "Dmatrix.ut"},
      {"/w/OUT.TXT", "/w/OUT.mat", "/w/OUT.ut"},
      {"/w/out", "/w/out.mat", "/w/out.ut"},
      // The name ends at the first dot behind the directory; a dot in the
      // directory does not count.
      {"/w/v1.2/run.final.txt", "/w/v1.2/run.mat", "/w/v1.2/run.ut"},
      {"/w.d/out", "/w.d/out.mat", "/w.d/out.ut"},
      // Nothing is cut: two long report names keep two sets of files.
      {"/w/primates_run1.txt", "/w/primates_run1.mat", "/w/primates_run1.ut"},
      {"/w/primates_run2.txt", "/w/primates_run2.mat", "/w/primates_run2.ut"},
      {"/w/.hidden", "/w/.mat", "/w/.ut"},
      {"/w/x.mat", "/w/x.mat", "/w/x.ut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const MatrixFileNames names = MatrixFileNamesFor(c.report);
    EXPECT_EQ(names.lower, c.lower);
    EXPECT_EQ(names.upper, c.upper);
  }
}

TEST(MatrixFileNamesFor, KeepsALongDirectoryWhole) {
  // The slash at the end matters: it makes the whole string the directory, so only "abcdefghijk.t"
  // is searched for a dot.
  const std::string directory = "/" + std::string(100, 'd') + "/";
  const MatrixFileNames names = MatrixFileNamesFor(directory + "abcdefghijk.t");
  EXPECT_EQ(names.lower, directory + "abcdefghijk.mat");
}

TEST(SplitPath, GivesDirectoryNameAndExtension) {
  // The directory keeps its closing slash and the extension its leading dot, so the three parts
  // joined together give the path again.
  const PathParts parts = SplitPath("/a.b/c/name.ext.more");
  EXPECT_EQ(parts.directory, "/a.b/c/");
  EXPECT_EQ(parts.name, "name");
  EXPECT_EQ(parts.extension, ".ext.more");
  const PathParts bare = SplitPath("Dmatrix");
  EXPECT_EQ(bare.directory, "");
  EXPECT_EQ(bare.name, "Dmatrix");
  EXPECT_EQ(bare.extension, "");
}

}  // namespace
}  // namespace peltrix::output
