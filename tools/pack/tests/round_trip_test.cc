// The save files that peltrix-pack writes, read back by the program's own
// loader.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pack/fasta.h"
#include "pack/save_file_writer.h"
#include "savefile/save_file_loader.h"
#include "store/program.h"
#include "support/memory_doubles.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "text/console.h"
#include "text/io_error.h"
#include "text/program_stop.h"

namespace peltrix::pack {
namespace {

using peltrix::testing::PlentyOfMemory;
using peltrix::testing::ReadFileBytes;
using peltrix::testing::ScriptedTerminal;
using peltrix::testing::TempDir;

// Packs FASTA text in memory, writes the bytes to a temporary file and has the loader read them. A
// test calls Pack first and hands the same `records` to ExpectLoadsAs, so the loader is measured
// against what was really encoded, cut names included.
class RoundTrip : public ::testing::Test {
 protected:
  // The I/O error and the break flag are kept outside this fixture, so they are reset before each
  // test; otherwise one left by an earlier test could reach the loader.
  void SetUp() override {
    text::SetIoError(0);
    text::ClearBreak();
  }

  // Packs `fasta` as the command does, or fails the test.
  static std::string Pack(const std::string& fasta,
                          std::vector<FastaRecord>& records,
                          const PackOptions& options = {}) {
    // The && keeps CheckAlignment from running on a text that did not parse. EXPECT_TRUE is used
    // because a gtest ASSERT returns without a value, which a function returning a string cannot
    // do.
    Problem problem;
    EXPECT_TRUE(ParseFasta(fasta, records, problem) &&
                CheckAlignment(records, options, problem))
        << problem.line << ": " << problem.reason;
    return EncodeSaveFile(records);
  }

  // Loads `bytes` through the loader's file dialogue and checks that the
  // table holds exactly `records`.
  void ExpectLoadsAs(const std::string& bytes,
                     const std::vector<FastaRecord>& records) {
    const std::string path = dir_.File("packed.sav");
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the loader opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    // The path is the single line of the script. ScriptUsedUp below then shows that the loader
    // asked for it.
    ScriptedTerminal terminal;
    terminal.Line(path);
    text::Console console(terminal);
    store::Program program(console);
    PlentyOfMemory memory;
    ASSERT_EQ(savefile::LoadSaveFile(program, memory),
              savefile::LoadOutcome::kLoaded)
        << terminal.ScreenLines();
    EXPECT_TRUE(terminal.ScriptUsedUp());
    // The counts must agree before the loop, which asks the table for one sequence per record. The
    // table numbers its sequences from 1, hence k + 1.
    ASSERT_EQ(program.table.Count, records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
      SCOPED_TRACE("sequence " + std::to_string(k + 1));
      const store::SequenceRecord& loaded =
          program.table.Sequence(static_cast<int>(k) + 1);
      EXPECT_EQ(loaded.Name, records[k].name);
      // This has to stop the check on a mismatch, since Length bounds the range copied from Bases
      // below. It leaves out the trailing character: ACGTN is stored as six characters and loads
      // with Length 5.
      ASSERT_EQ(static_cast<std::size_t>(loaded.Length),
                records[k].bases.size());
      EXPECT_EQ(std::string(loaded.Bases.begin(),
                            loaded.Bases.begin() + loaded.Length),
                records[k].bases);
      EXPECT_EQ(loaded.Kind, 'N');
    }
  }

  TempDir dir_;
};

// The last positions matter most here: if the trailing character were not written, the loader
// would lose the final N, n and A.
TEST_F(RoundTrip, EveryPositionOfEverySequenceLoads) {
  std::vector<FastaRecord> records;
  const std::string bytes =
      Pack(">first\nACGTN\n>second one\nac-tn\n>third\n?.~*A\n", records);
  ExpectLoadsAs(bytes, records);
}

TEST_F(RoundTrip, LargestAlignmentLoadsWhole) {
  std::string fasta;
  // The names have exactly 64 bytes: 62 times n and a number from 11 to 31. Adding 10 keeps that
  // number at two digits for every k and the names distinct.
  for (int k = 1; k <= kMaxSequences; ++k) {
    fasta += ">" + std::string(kMaxNameBytes - 2, 'n') +
             std::to_string(10 + k) + "\n";
    // The sequences have 17998 equal letters and a final G. The letter changes with k, so
    // neighbouring records cannot be mixed up unnoticed.
    fasta += std::string(kMaxPositions - 1, "TCAG"[k % 4]) + "G\n";
  }
  std::vector<FastaRecord> records;
  const std::string bytes = Pack(fasta, records);
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kMaxSequences));
  ExpectLoadsAs(bytes, records);
}

// CheckAlignment shortens the name inside `records`, from 80 bytes to 64, and the loaded name is
// compared with that shortened one.
TEST_F(RoundTrip, CutNamesLoadAsCut) {
  std::vector<FastaRecord> records;
  const std::string bytes =
      Pack(">" + std::string(80, 'x') + "\nAC\n", records, {.cut_names = true});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, std::string(kMaxNameBytes, 'x'));
  ExpectLoadsAs(bytes, records);
}

// This ties the stored example to the encoder: a deliberate change of the written bytes needs
// woodmouse.sav packed anew. The files are compared inside EXPECT_TRUE so that a mismatch prints
// the short message and not both binary files.
TEST_F(RoundTrip, WoodmouseExampleIsTheDataPacked) {
  const std::string fasta =
      ReadFileBytes(PELTRIX_SOURCE_DIR "/examples/woodmouse.fasta");
  ASSERT_FALSE(fasta.empty());
  std::vector<FastaRecord> records;
  const std::string bytes = Pack(fasta, records);
  ASSERT_EQ(records.size(), 15u);
  EXPECT_EQ(records.front().bases.size(), 965u);
  // The save file kept beside the FASTA must be what the packer makes of it.
  EXPECT_TRUE(ReadFileBytes(PELTRIX_SOURCE_DIR "/examples/woodmouse.sav") ==
              bytes)
      << "examples/woodmouse.sav is not what peltrix-pack makes of "
         "examples/woodmouse.fasta";
  ExpectLoadsAs(bytes, records);
}

}  // namespace
}  // namespace peltrix::pack
