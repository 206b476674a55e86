/*
 * Runs control::Run from a scripted keyboard through to its final screen, and checks the questions
 * asked, the report lines and the exit code. A test queues its answers in the order the program
 * will ask for them; the fixture then joins terminal, console and program, runs them, and keeps
 * the screen text for the checks. The I/O error and break state lives outside these objects, so it
 * is cleared before each test. One test wires up its own console instead, to compare direct screen
 * output with gathered output at each moment the program reads a key.
 */
#include "control/main_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/program.h"
#include "support/memory_doubles.h"
#include "support/program_fixture.h"
#include "support/save_file_builder.h"
#include "support/screen_texts.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "text/console.h"
#include "text/gathered_screen.h"
#include "text/io_error.h"
#include "text/program_stop.h"

namespace peltrix::control {
namespace {

using testing::SaveFileBuilder;
using testing::ScriptedTerminal;

using testing::PlentyOfMemory;

// Splits the screen at newlines and returns the lines that contain the needle, in screen order and
// without their newline. A last line with no newline still counts: its end falls back to the
// screen size, and the next start then lies past it, which ends the loop.
std::vector<std::string> LinesWith(const std::string& screen,
                                   const std::string& needle) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < screen.size()) {
    std::size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    std::string line = screen.substr(start, end - start);
    if (line.find(needle) != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

class MainDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    text::SetIoError(0);
    text::ClearBreak();
  }

  std::string SaveFile(const SaveFileBuilder& builder) {
    const std::string path = dir_.File("in.sav");
    // EXPECT rather than ASSERT, because an ASSERT can't be used in a function that returns a
    // value. The file name is fixed, so a second call within one test names the same file.
    EXPECT_TRUE(builder.WriteTo(path));
    return path;
  }

  // Runs the whole program on the script; keeps the gap character.
  int RunScript() {
    text::Console console(terminal_);
    store::Program program(console);
    PlentyOfMemory memory;
    const int code = control::Run(program, memory);
    // The program is local to this call, so the gap character has to be copied out before it goes
    // away.
    gap_ = program.GapCharacter;
    // The two checks work as a pair: leftover script means the program asked for less than the
    // test prepared, and an unprepared key read means it asked for more.
    EXPECT_TRUE(terminal_.ScriptUsedUp()) << terminal_.ScreenLines();
    EXPECT_EQ(terminal_.UnpreparedKeyReads(), 0);
    return code;
  }

  std::string Screen() const { return terminal_.ScreenLines(); }

  // The order matters: in_dir_ is built from dir_.path(), and since members are destroyed in
  // reverse, it ends before the directory does.
  testing::TempDir dir_;
  testing::ScopedWorkingDirectory in_dir_{dir_.path()};
  ScriptedTerminal terminal_;
  unsigned char gap_ = 0;
};

TEST_F(MainDriverTest, GapCharacterIsTheFirstCharacterFoldedToUpperCase) {
  // Every record of this file is dropped, so the run ends after loading.
  const std::string dropped = SaveFile(SaveFileBuilder().Add("x", "ACGT", 'S'));
  struct Case {
    std::vector<std::string> answers;
    unsigned char gap;
  };
  // An empty answer makes the program ask again, so the question must appear once per answer: "",
  // "", "z-" gives three questions and the gap 'Z'. The 0xe9 case checks that a byte above 127
  // comes through unchanged and not as a negative value.
  const Case cases[] = {
      {{"-abc"}, '-'},  {{"n"}, 'N'},          {{"a"}, 'A'},     {{" x"}, ' '},
      {{"", "~"}, '~'}, {{"", "", "z-"}, 'Z'}, {{"\xe9"}, 0xe9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.back());
    // A fresh terminal per case, since the question count below would otherwise include the
    // screens of earlier cases.
    terminal_ = ScriptedTerminal();
    for (const std::string& answer : c.answers) terminal_.Line(answer);
    terminal_.Line(dropped);
    EXPECT_EQ(RunScript(), 0);
    EXPECT_EQ(gap_, c.gap);
    EXPECT_EQ(testing::Occurrences(Screen(), "What is the gap character?\n"),
              static_cast<int>(c.answers.size()));
  }
}

TEST_F(MainDriverTest, EmptyTableEndsQuietlyAfterLoading) {
  terminal_.Line("-").Line(SaveFile(SaveFileBuilder().Count(0)));
  EXPECT_EQ(RunScript(), 0);
  const std::string screen = Screen();
  EXPECT_EQ(screen.find("Output"), std::string::npos);
  EXPECT_EQ(screen.find("That's all folks"), std::string::npos);
  // The last '>' is the prompt for the file name, so this shows that nothing was written after
  // that answer.
  EXPECT_EQ(screen.substr(screen.rfind('>')), ">\x1b[K");
}

TEST_F(MainDriverTest, CancelAtTheFileNameEndsTheRun) {
  terminal_.Line("-").Line("");
  EXPECT_EQ(RunScript(), 0);
  EXPECT_EQ(Screen(),
            "Peltrix\nWhat is the gap character?\n"
            "What is the name of the AVIK Save file?    ....   <RET> to "
            "cancel\n>\x1b[K");
}

// Keeps the screen as it stood at each read, and counts the writes.
class SnapshotTerminal : public ScriptedTerminal {
 public:
  int ReadLineByte() override {
    // Taken before the byte is served, so it holds what a user would see while the program waits
    // for input.
    snapshots.push_back(screen());
    return ScriptedTerminal::ReadLineByte();
  }
  int ReadKeyByte() override {
    snapshots.push_back(screen());
    return ScriptedTerminal::ReadKeyByte();
  }
  int Write(std::string_view bytes) override {
    ++writes;
    return ScriptedTerminal::Write(bytes);
  }
  std::vector<std::string> snapshots;
  int writes = 0;
};

TEST_F(MainDriverTest, GatheredScreenShowsTheSameScreenAtEveryRead) {
  const std::string path = SaveFile(SaveFileBuilder()
                                        .Add("one", "ACGT-ACGTTTACGA")
                                        .Add("two", "GCGTAACCCTTACGG")
                                        .Add("three", "GCGTAACC-TTACGT"));
  const auto script = [&path](ScriptedTerminal& terminal) {
    terminal.Line("-").Line(path);
    for (int pass = 1; pass <= 3; ++pass) {
      // The report on the screen, a range (a word that is no number first),
      // the matrix questions while they are asked.
      terminal.Line("").Key('n').Line("x 2").Line("14");
      // Two noes in pass 2 stop the questions for good, so pass 3 gets no keys for them.
      if (pass == 1) terminal.Key('n').Key('y');
      if (pass == 2) terminal.Key('n').Key('n');
      terminal.Key(pass < 3 ? 'y' : 'x');
    }
  };
  const auto run = [&script](SnapshotTerminal& terminal,
                             text::Terminal* screen) {
    script(terminal);
    text::Console console(
        screen != nullptr ? *screen : static_cast<text::Terminal&>(terminal));
    store::Program program(console);
    PlentyOfMemory memory;
    const int code = control::Run(program, memory);
    EXPECT_TRUE(terminal.ScriptUsedUp()) << terminal.ScreenLines();
    return code;
  };
  SnapshotTerminal direct;
  const int direct_code = run(direct, nullptr);
  // Guards the comparison below, which would prove little if the run had stopped after a few
  // reads.
  ASSERT_GT(direct.snapshots.size(), 10u);
  for (const auto mode : {text::GatheredScreen::Mode::kLines,
                          text::GatheredScreen::Mode::kBlocks}) {
    SnapshotTerminal terminal;
    int code = 0;
    {
      // The inner scope destroys the gathered screen before the final screens are compared.
      text::GatheredScreen gathered(terminal, mode);
      code = run(terminal, &gathered);
    }
    EXPECT_EQ(code, direct_code);
    EXPECT_EQ(terminal.snapshots, direct.snapshots);
    EXPECT_EQ(terminal.screen(), direct.screen());
    // Equal screens alone would also pass if every write went straight through; gathering must
    // need less than a third of the direct writes.
    EXPECT_LT(terminal.writes * 3, direct.writes);
  }
}

TEST_F(MainDriverTest, WholeLengthPassIsTheOnlyPass) {
  terminal_.Line("-")
      .Line(SaveFile(
          SaveFileBuilder().Add("one", "ACGTACGTA").Add("two", "ACGTACGAA")))
      .Line("")   // report on the screen
      .Key('y')   // whole length
      .Key('n')   // no lower matrix
      .Key('n');  // no upper triangle
  EXPECT_EQ(RunScript(), 0);
  const std::string screen = Screen();
  EXPECT_EQ(testing::Occurrences(screen, "Output  to?   <RET> for screen\n"),
            1);
  EXPECT_EQ(testing::Occurrences(screen, "Analyzing 1 vs 2\n"), 1);
  EXPECT_EQ(screen.find("Analyze another seqment?"), std::string::npos);
  // 21 is the length of the closing line with its newline, so the match also proves that nothing
  // follows it.
  EXPECT_EQ(screen.substr(screen.size() - 21), "That's all folks ...\n");
}

TEST_F(MainDriverTest, RangePassesRepeatWhileTheUserAsks) {
  // The second and third passes compare the same range as the first: the
  // bases were translated once, so every block is the same.
  terminal_.Line("-").Line(SaveFile(
      SaveFileBuilder().Add("one", "ACGT-ACGTTT").Add("two", "GCGTAACCCTT")));
  for (int pass = 1; pass <= 3; ++pass) {
    terminal_.Line("").Key('n').Line("2").Line("9");
    if (pass == 1) terminal_.Key('n').Key('y');  // the matrix questions
    if (pass == 2) terminal_.Key('n').Key('n');  // asked again, then never
    terminal_.Key(pass < 3 ? 'y' : 'x');
  }
  EXPECT_EQ(RunScript(), 0);
  const std::string screen = Screen();
  EXPECT_EQ(testing::Occurrences(screen, "Output  to?   <RET> for screen\n"),
            3);
  EXPECT_EQ(testing::Occurrences(screen, "Analyze another seqment? [y/n]\n"),
            3);
  EXPECT_EQ(testing::Occurrences(screen, "Need an lower matrix?\n"), 2);
  const auto counts = LinesWith(screen, "% diff");
  ASSERT_EQ(counts.size(), 3u);
  // Positions 2 to 9 are CGT-ACGT against CGTAACCC. The gap at 5 drops out, leaving 7 sites; G/C
  // at 8 is the transversion and T/C at 9 the transition, so 2 / 7 = 28.57 %. The A/G difference
  // at position 1 lies outside the range.
  EXPECT_EQ(counts[0], "Total = 7 Transi = 1  Transv = 1   % diff =  28.57");
  EXPECT_EQ(counts[1], counts[0]);
  EXPECT_EQ(counts[2], counts[0]);
  EXPECT_EQ(screen.substr(screen.size() - 21), "That's all folks ...\n");
}

TEST_F(MainDriverTest, WholeLengthAfterARangeEndsWithoutAsking) {
  // The line "1 3" answers just the first range question; "2" is still read as the second answer,
  // or the script would not be used up. After two noes the second pass asks no matrix questions,
  // so the whole-length 'Y' is the last key.
  terminal_.Line("-")
      .Line(SaveFile(SaveFileBuilder().Add("only", "ACGTA")))
      .Line("")
      .Key('n')
      .Line("1 3")
      .Line("2")
      .Key('n')
      .Key('n')
      .Key('Y')
      .Line("")
      .Key('Y');
  EXPECT_EQ(RunScript(), 0);
  const std::string screen = Screen();
  EXPECT_EQ(testing::Occurrences(screen, "Analyze another seqment? [y/n]\n"),
            1);
  // One sequence: no pair is compared in either pass.
  EXPECT_EQ(screen.find("Analyzing"), std::string::npos);
  // Five characters are stored but 4 bases reported, because the loader leaves out the last one;
  // the line appears once per pass.
  EXPECT_EQ(testing::Occurrences(screen, "Seq #1  only = 4 bases\n"), 2);
  EXPECT_EQ(screen.substr(screen.size() - 21), "That's all folks ...\n");
}

}  // namespace
}  // namespace peltrix::control
