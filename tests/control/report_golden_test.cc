#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "control/main_driver.h"
#include "store/program.h"
#include "support/golden_files.h"
#include "support/memory_doubles.h"
#include "support/program_fixture.h"
#include "support/save_file_builder.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "text/console.h"
#include "text/io_error.h"
#include "text/program_stop.h"

namespace peltrix::control {
namespace {

using testing::PlentyOfMemory;

// Four sequences: gaps in runs, a lower-case base and an N, a name longer
// than its 17 columns, and a short fourth sequence that is saturated against
// every other one over its 12 positions. The loader leaves out the last
// stored character of each record, so each carries one more.
testing::SaveFileBuilder FourSequences() {
  testing::SaveFileBuilder builder;
  builder.Add("Homo_sapiens", "ACGTACGTTGCAACGTAGCTAGCTTACGGATCCATGCAAT*")
      .Add("Pan_troglodytes_verus", "ATGTCCGTTAC--CGTGGCTAGCTCACGGATCGATGCnAT*")
      .Add("Gorilla", "ACGTACaTTGC-ACGTAGC-AGCTTACGGCTCCATTCA--*")
      .Add("Pongo", "GCACATGCTACA*");
  return builder;
}

class ReportGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    text::SetIoError(0);
    text::ClearBreak();
  }

  testing::TempDir dir_;
  testing::ScopedWorkingDirectory in_dir_{dir_.path()};
  testing::ScriptedTerminal terminal_;
};

// A range pass that leaves three pairs without a compared site, then the
// whole length; the reports and matrix files of both passes byte for byte.
TEST_F(ReportGoldenTest, RangePassThenWholeLengthPass) {
  const std::string save_file = dir_.File("apes.sav");
  ASSERT_TRUE(FourSequences().WriteTo(save_file));
  terminal_.Line("-").Line(save_file);
  // Pass 1: a file report over positions 15 to 35, only the upper triangle.
  terminal_.Line("RANGE.TXT").Key('n').Line("15").Line("35");
  terminal_.Key('n').Key('y');
  terminal_.Key('y');
  // Pass 2: the whole length; the questions come again after the yes.
  terminal_.Line("OUT.TXT").Key('y').Key('y').Key('y');

  text::Console console(terminal_);
  store::Program program(console);
  PlentyOfMemory memory;
  EXPECT_EQ(control::Run(program, memory), 0);
  EXPECT_TRUE(terminal_.ScriptUsedUp()) << terminal_.ScreenLines();
  EXPECT_EQ(terminal_.UnpreparedKeyReads(), 0);

  EXPECT_EQ(testing::ReadFileBytes(dir_.File("RANGE.TXT")),
            testing::Golden("run_range_report.txt"));
  EXPECT_EQ(testing::ReadFileBytes(dir_.File("RANGE.ut")),
            testing::Golden("run_range.ut"));
  EXPECT_FALSE(testing::FileIsPresent(dir_.File("RANGE.mat")));
  EXPECT_EQ(testing::ReadFileBytes(dir_.File("OUT.TXT")),
            testing::Golden("run_whole_report.txt"));
  EXPECT_EQ(testing::ReadFileBytes(dir_.File("OUT.mat")),
            testing::Golden("run_whole.mat"));
  EXPECT_EQ(testing::ReadFileBytes(dir_.File("OUT.ut")),
            testing::Golden("run_whole.ut"));

  const std::string screen = terminal_.ScreenLines();
  const std::string tail =
      "Need an lower matrix?\n"
      "Need to build a file with the upper triangle? (As per Arbex)\n"
      "That's all folks ...\n";
  ASSERT_GE(screen.size(), tail.size());
  EXPECT_EQ(screen.substr(screen.size() - tail.size()), tail);
}

}  // namespace
}  // namespace peltrix::control
