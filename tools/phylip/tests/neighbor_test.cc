// The woodmouse example from FASTA to a tree: peltrix-pack, a scripted
// peltrix session, peltrix-phylip and the tree program neighbor.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "run_command.h"
#include "support/temp_dir.h"

namespace peltrix::phylip {
namespace {

using peltrix::testing::FileIsPresent;
using peltrix::testing::ReadFileBytes;
using peltrix::testing::TempDir;
using peltrix::tools::testing::CommandResult;
using peltrix::tools::testing::RunInDirectory;
using peltrix::tools::testing::ShellQuoted;

// PELTRIX_SOURCE_DIR has to be a string literal, since the compiler joins it with the text that
// follows.
const std::string kExamples = PELTRIX_SOURCE_DIR "/examples";

// The names of the FASTA headers, in order.
std::vector<std::string> FastaNames(const std::string& fasta) {
  std::vector<std::string> names;
  std::size_t at = 0;
  // The search resumes at the newline that ended the header, so a '>' within a header starts no
  // second name. If the last header has no newline, end is npos: substr then takes the rest of the
  // text and the next find ends the loop.
  while ((at = fasta.find('>', at)) != std::string::npos) {
    const std::size_t end = fasta.find('\n', at);
    names.push_back(fasta.substr(at + 1, end - at - 1));
    at = end;
  }
  return names;
}

// Each test gets its own directory and repeats packing and session in SetUp; a failed ASSERT there
// keeps the test body from running.
class WoodmouseTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STRNE(PHYLIP_NEIGHBOR, "")
        << "the PHYLIP program neighbor was not found; install the Debian "
           "package phylip (scripts/setup does)";
    names_ = FastaNames(ReadFileBytes(kExamples + "/woodmouse.fasta"));
    // With an empty list the loops over names_ would pass without checking anything.
    ASSERT_EQ(names_.size(), 15u);

    // The example session, run as a script on the packed example.
    const CommandResult pack = RunInDirectory(
        dir_.path(), ShellQuoted(PELTRIX_PACK_BINARY) + " " +
                         ShellQuoted(kExamples + "/woodmouse.fasta") +
                         " -o woodmouse.sav");
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    // setsid detaches the program from the controlling terminal, so its answers come from the
    // redirected file; -w waits for it and passes on its exit code.
    const CommandResult session = RunInDirectory(
        dir_.path(), "setsid -w " + ShellQuoted(PELTRIX_BINARY) + " < " +
                         ShellQuoted(kExamples + "/woodmouse.answers"));
    ASSERT_EQ(session.exit_code, 0) << session.out << session.err;
    EXPECT_NE(session.out.find("That's all folks ..."), std::string::npos)
        << session.out;
    for (const char* made :
         {"woodmouse.txt", "woodmouse.mat", "woodmouse.ut"}) {
      ASSERT_TRUE(FileIsPresent(dir_.File(made))) << made << "\n"
                                                  << session.out;
    }
  }

  // Converts the session's matrix file with `options` and runs neighbor on
  // it with `answers`; gives the tree it wrote.
  std::string Tree(const std::string& options, const std::string& answers) {
    std::filesystem::create_directory(dir_.File("tree"));
    const CommandResult convert = RunInDirectory(
        dir_.path(), ShellQuoted(PELTRIX_PHYLIP_BINARY) + " " + options +
                         " woodmouse.mat -o tree/infile");
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns a string.
    EXPECT_EQ(convert.exit_code, 0) << convert.err;
    // The temporary stream is closed at the end of this statement, so the answers are on disk
    // before neighbor starts.
    std::ofstream(dir_.File("tree/answers")) << answers;
    // neighbor reads infile and writes outtree in its working directory, hence the run inside
    // tree.
    const CommandResult neighbor = RunInDirectory(
        dir_.File("tree"), ShellQuoted(PHYLIP_NEIGHBOR) + " < answers");
    EXPECT_EQ(neighbor.exit_code, 0) << neighbor.out << neighbor.err;
    return ReadFileBytes(dir_.File("tree/outtree"));
  }

  void ExpectAllNames(const std::string& tree) {
    // Stops here on an empty tree, because back() on an empty string is undefined.
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree.back(), '\n');
    EXPECT_NE(tree.find(';'), std::string::npos) << tree;
    for (const std::string& name : names_) {
      // A leaf is written as name:length, so the colon keeps "ab" from being found in "abc:".
      EXPECT_NE(tree.find(name + ":"), std::string::npos)
          << name << " is missing from\n"
          << tree;
    }
  }

  TempDir dir_;
  std::vector<std::string> names_;
};

TEST_F(WoodmouseTree, SquareMatrixGivesATreeOfAllFifteen) {
  ExpectAllNames(Tree("", "Y\n"));
}

TEST_F(WoodmouseTree, LowerTriangleGivesTheSameTree) {
  const std::string square = Tree("", "Y\n");
  // An outtree left from the first run would make neighbor ask what to do with it and use up the
  // scripted answers.
  std::filesystem::remove_all(dir_.File("tree"));
  // L switches neighbor to lower-triangular input; Y accepts the settings.
  const std::string lower = Tree("--lower", "L\nY\n");
  ExpectAllNames(lower);
  EXPECT_EQ(lower, square);
}

TEST_F(WoodmouseTree, NumberedNamesGiveATreeOfTheNumbers) {
  const std::string tree =
      Tree("--number-names --names-table names.tsv", "Y\n");
  ASSERT_FALSE(tree.empty());
  std::string table;
  for (std::size_t k = 0; k < names_.size(); ++k) {
    // k = 8 gives S09 and k = 9 gives S10.
    const std::string number = (k < 9 ? "S0" : "S") + std::to_string(k + 1);
    EXPECT_NE(tree.find(number + ":"), std::string::npos)
        << number << " is missing from\n"
        << tree;
    table += number + "\t" + names_[k] + "\n";
  }
  EXPECT_EQ(ReadFileBytes(dir_.File("names.tsv")), table);
}

}  // namespace
}  // namespace peltrix::phylip
