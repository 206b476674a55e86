/*
 * Checks how answers typed at the console are read as numbers, lines, file names and single keys,
 * using a terminal that plays back a script. Each test queues lines, keys, a break or the end of
 * input, reads through a ConsoleInput and compares the answer, the pending error and what is left
 * for the next read. A pending error makes a read return an empty answer without taking input, so
 * tests fetch the error, which clears it, before they read on. Reads that end the program run in a
 * child process and are judged by exit code and screen.
 */
#include "text/console_answers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "support/scripted_terminal.h"
#include "text/io_error.h"
#include "text/program_stop.h"

namespace peltrix::text {
namespace {

using testing::ScriptedTerminal;

class ConsoleAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetIoError(0);
    ClearBreak();
  }
  // An answer alone does not show that a read took enough input, so leftover script fails the
  // test, and the screen is printed to show how far it got.
  void TearDown() override {
    EXPECT_TRUE(terminal_.ScriptUsedUp()) << "screen:\n"
                                          << terminal_.ScreenLines();
    SetIoError(0);
  }

  // Declared before input_, whose initializer uses it; members are built in the order of their
  // declaration.
  ScriptedTerminal terminal_;
  ConsoleInput input_{terminal_};
};

struct NumberCase {
  const char* line;
  std::int32_t value;
  int error;  // 0 or the error stored
};

TEST_F(ConsoleAnswersTest, ReadNumberAnswerWordRules) {
  // 30 zeros, the digits 42 and 8 letters make 40 characters. The first 32 end just behind 42, so
  // the letters must not spoil the number.
  const std::string word_of_40 = std::string(30, '0') + "42" + "abcdefgh";
  // Hexadecimal words cover all 32 bits, so $FFFFFFFF gives -1, while decimal words end at
  // 2147483647 on both sides of zero: -2147483648 is rejected although the type can hold it. The
  // limit is on the value and not on the digit count, as the nine digits of $000000001 show.
  const NumberCase cases[] = {
      {"  42", 42, 0},
      {"+7", 7, 0},
      {"-12", -12, 0},
      {"0", 0, 0},
      {"007", 7, 0},
      {"$1F", 31, 0},
      {"$ff", 255, 0},
      {"-$10", -16, 0},
      {"+$a", 10, 0},
      {"$7FFFFFFF", 2147483647, 0},
      {"$80000000", INT32_MIN, 0},
      {"$FFFFFFFF", -1, 0},
      {"$000000001", 1, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483647", -2147483647, 0},
      {"\t42\t", 42, 0},
      {"42\r", 42, 0},
      // Only the first 32 characters of a word count.
      {word_of_40.c_str(), 42, 0},
      {"12abc", 0, kInvalidNumber},
      {"1.5", 0, kInvalidNumber},
      {"1,5", 0, kInvalidNumber},
      {"--3", 0, kInvalidNumber},
      {"+-3", 0, kInvalidNumber},
      {"-", 0, kInvalidNumber},
      {"+", 0, kInvalidNumber},
      {"$", 0, kInvalidNumber},
      {"-$", 0, kInvalidNumber},
      {"$G", 0, kInvalidNumber},
      {"$-1", 0, kInvalidNumber},
      {"$100000000", 0, kInvalidNumber},
      {"2147483648", 0, kInvalidNumber},
      {"-2147483648", 0, kInvalidNumber},
      {"99999999999999999999", 0, kInvalidNumber},
      {"abc", 0, kInvalidNumber},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string("line [") + c.line + "]");
    SetIoError(0);
    terminal_.Line(c.line);
    // A rejected word leaves its line end in the input, so a shared ConsoleInput would carry it
    // into the next case.
    ConsoleInput input(terminal_);
    EXPECT_EQ(ReadNumberAnswer(input), c.value);
    EXPECT_EQ(FetchIoError(), c.error);
    // A number takes its line with it; a rejected word leaves the line end.
    EXPECT_EQ(input.LineUsedUp(), c.error == 0);
  }
}

TEST_F(ConsoleAnswersTest, ReadNumberAnswerDiscardsTheRestAfterANumber) {
  terminal_.Line("12 34").Line("56");
  EXPECT_EQ(ReadNumberAnswer(input_), 12);
  EXPECT_EQ(ReadNumberAnswer(input_), 56);
  EXPECT_EQ(PendingIoError(), 0);
}

TEST_F(ConsoleAnswersTest, ReadNumberAnswerGoesOnBehindARejectedWord) {
  terminal_.Line("abc 12 77").Line("5");
  EXPECT_EQ(ReadNumberAnswer(input_), 0);
  EXPECT_EQ(FetchIoError(), kInvalidNumber);
  EXPECT_EQ(ReadNumberAnswer(input_), 12);
  EXPECT_EQ(FetchIoError(), 0);
  // 77 went with the rest of the line.
  EXPECT_EQ(ReadNumberAnswer(input_), 5);
}

TEST_F(ConsoleAnswersTest, ReadNumberAnswerDropsTheTailOfALongWord) {
  // The 33rd to 40th characters are digits; they are read and dropped with
  // the word, so the next read starts at the next word.
  terminal_.Line(std::string(32, 'x') + "12345678 9");
  EXPECT_EQ(ReadNumberAnswer(input_), 0);
  EXPECT_EQ(FetchIoError(), kInvalidNumber);
  EXPECT_EQ(ReadNumberAnswer(input_), 9);
}

TEST_F(ConsoleAnswersTest, ReadNumberAnswerPassesOverBlankAndEmptyLines) {
  // Before a number, the control character 0x01 is passed over like a blank. A line answer keeps
  // it, as the cases of ReadLineAnswerTakesAtMostTheLimit show.
  terminal_.Line("   ").Line("").Line("\t \x01").Typed("\r\n").Line("  -8  x");
  EXPECT_EQ(ReadNumberAnswer(input_), -8);
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(terminal_.screen(), "");
}

TEST_F(ConsoleAnswersTest, ReadNumberAnswerReadsNothingWhileAnErrorIsPending) {
  terminal_.Line("42");
  // The read must leave both the error and the line alone: 42 is still there once the error is
  // cleared.
  SetIoError(5);
  EXPECT_EQ(ReadNumberAnswer(input_), 0);
  EXPECT_EQ(PendingIoError(), 5);
  SetIoError(0);
  EXPECT_EQ(ReadNumberAnswer(input_), 42);
}

struct LineCase {
  std::string typed;  // bytes including the line end
  std::size_t max_length;
  std::string answer;
};

TEST_F(ConsoleAnswersTest, ReadLineAnswerTakesAtMostTheLimit) {
  const std::string hundred = std::string(50, 'a') + std::string(50, 'b');
  // A carriage return ends the answer, and what stands between it and the line feed is dropped. A
  // limit of 0 gives an empty answer but still takes the line.
  const LineCase cases[] = {
      {"\n", 79, ""},
      {"\r\n", 79, ""},
      {hundred + "\n", 79, hundred.substr(0, 79)},
      {hundred + "\n", 255, hundred},
      {"  a b  \n", 79, "  a b  "},
      {"abc\r\n", 79, "abc"},
      {"abc\rdef\n", 79, "abc"},
      {"abcdef\n", 3, "abc"},
      {"abc\n", 0, ""},
      {"\t\x01x\n", 79, "\t\x01x"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE("typed [" + c.typed + "] limit " +
                 std::to_string(c.max_length));
    // Each answer takes its whole line: the following line is read whole.
    terminal_.Typed(c.typed).Line("next");
    ConsoleInput input(terminal_);
    EXPECT_EQ(ReadLineAnswer(input, c.max_length), c.answer);
    EXPECT_EQ(ReadLineAnswer(input, 255), "next");
  }
}

// Notes whether file names were to be completed when each line byte was
// read.
class CompletionTerminal : public ScriptedTerminal {
 public:
  // The count goes by the setting at the moment of the read, so it shows when completion was
  // switched and not just that it was.
  int ReadLineByte() override {
    (completing_ ? completed_reads : plain_reads)++;
    return ScriptedTerminal::ReadLineByte();
  }
  void SetFileNameCompletion(bool on) override { completing_ = on; }

  int completed_reads = 0;
  int plain_reads = 0;

 private:
  bool completing_ = false;
};

// The name has 251 + 4 = 255 characters. With "rest" and the line end, 260 bytes are read, though
// the last four letters are not part of the answer. The two plain reads for "x" and its end show
// that completion is off again afterwards.
TEST(ReadFileNameAnswer, TakesTheWholeNameWhileCompletingFileNames) {
  const std::string name = std::string(251, 'n') + ".txt";
  CompletionTerminal terminal;
  terminal.Line(name + "rest").Line("x");
  ConsoleInput input(terminal);
  EXPECT_EQ(ReadFileNameAnswer(input), name);
  EXPECT_EQ(terminal.completed_reads, 260);  // the line and its end
  EXPECT_EQ(ReadLineAnswer(input, 255), "x");
  EXPECT_EQ(terminal.plain_reads, 2);
  EXPECT_TRUE(terminal.ScriptUsedUp());
}

TEST_F(ConsoleAnswersTest, ReadLineAnswerReadsNothingWhileAnErrorIsPending) {
  terminal_.Line("name");
  SetIoError(kFileNotOpen);
  EXPECT_EQ(ReadLineAnswer(input_, 79), "");
  EXPECT_EQ(FetchIoError(), kFileNotOpen);
  EXPECT_EQ(ReadLineAnswer(input_, 79), "name");
}

TEST_F(ConsoleAnswersTest, ReadLineAnswerStartsWhereANumberReadStopped) {
  // The number read stops right behind the rejected "x", so the line answer begins with the blank
  // before 12.
  terminal_.Line("x 12 rest");
  EXPECT_EQ(ReadNumberAnswer(input_), 0);
  EXPECT_EQ(FetchIoError(), kInvalidNumber);
  EXPECT_EQ(ReadLineAnswer(input_, 79), " 12 rest");
}

TEST_F(ConsoleAnswersTest, ALineLongerThanTheBufferKeepsItsHead) {
  // The line is 14096 characters long. What does not fit must still be read up to the line end, or
  // the second answer would be made of eights.
  const std::string head(4096, '7');
  terminal_.Line(head + std::string(10000, '8')).Line("end");
  EXPECT_EQ(ReadLineAnswer(input_, 255), head.substr(0, 255));
  EXPECT_EQ(ReadLineAnswer(input_, 255), "end");
}

TEST_F(ConsoleAnswersTest, ReadKeyAnswerGivesTheKeyAndLeavesTheLine) {
  // The number read takes the rest of its line, and the keys then need no line end. 0xe9 must come
  // back as a positive code, not as a negative char.
  terminal_.Typed("1 2\n").Key('y').Key(0xe9);
  EXPECT_EQ(ReadNumberAnswer(input_), 0 + 1);
  EXPECT_EQ(ReadKeyAnswer(input_), 'y');
  EXPECT_EQ(ReadKeyAnswer(input_), 0xe9);
  EXPECT_EQ(terminal_.screen(), "");
}

// A terminal whose reads are cut short once by a signal other than the
// break key before the script goes on.
class InterruptedOnceTerminal : public ScriptedTerminal {
 public:
  int ReadLineByte() override {
    // Both kinds of read share the counter, so only the first read of either kind is interrupted.
    // Rearm must be called before the key read to interrupt that one too.
    return interrupted_++ == 0 ? kInterrupted
                               : ScriptedTerminal::ReadLineByte();
  }
  int ReadKeyByte() override {
    return interrupted_++ == 0 ? kInterrupted : ScriptedTerminal::ReadKeyByte();
  }
  void Rearm() { interrupted_ = 0; }

 private:
  int interrupted_ = 0;
};

TEST_F(ConsoleAnswersTest, AnInterruptionWithoutTheBreakKeyWaitsAgain) {
  InterruptedOnceTerminal terminal;
  terminal.Line("7").Key('n');
  ConsoleInput input(terminal);
  EXPECT_EQ(ReadNumberAnswer(input), 7);
  terminal.Rearm();
  EXPECT_EQ(ReadKeyAnswer(input), 'n');
  EXPECT_TRUE(terminal.ScriptUsedUp());
}

TEST_F(ConsoleAnswersTest, FoldUpperChangesOnlyLowerCaseLetters) {
  // Codes above 127 are included, so that a letter such as 0xe9 is seen to stay as it is.
  for (int c = 0; c < 256; ++c) {
    const auto code = static_cast<unsigned char>(c);
    const bool lower = c >= 'a' && c <= 'z';
    EXPECT_EQ(FoldUpper(code), lower ? c - 32 : c) << "code " << c;
  }
}

TEST_F(ConsoleAnswersTest, ClearToLineEndErasesOnTheTerminal) {
  ClearToLineEnd(terminal_);
  EXPECT_EQ(terminal_.screen(), "\x1b[K");
}

// Repeats the screen on standard error, where a death test can see it.
class StderrTerminal : public ScriptedTerminal {
 public:
  int Write(std::string_view bytes) override {
    [[maybe_unused]] const ssize_t n =
        ::write(STDERR_FILENO, bytes.data(), bytes.size());
    return ScriptedTerminal::Write(bytes);
  }
};

using ConsoleAnswersDeathTest = ConsoleAnswersTest;

TEST_F(ConsoleAnswersDeathTest, TheBreakKeyStopsEveryKindOfRead) {
  // The whole screen of the stopped process is "^C" and a line end, once.
  const char* const kBreakScreen = "^\\^C\r\n$";
  // The pattern is anchored at both ends and the second caret is escaped, so any other output
  // fails the match. The 1 typed before the break is lost with the program.
  EXPECT_EXIT(
      {
        StderrTerminal t;
        t.Typed("1").Break();
        ConsoleInput input(t);
        ReadLineAnswer(input, 79);
      },
      ::testing::ExitedWithCode(kBreakExitCode), kBreakScreen);
  // Here the break comes after a blank line has been passed over, while the read still waits for a
  // word.
  EXPECT_EXIT(
      {
        StderrTerminal t;
        t.Line("   ").Break();
        ConsoleInput input(t);
        ReadNumberAnswer(input);
      },
      ::testing::ExitedWithCode(kBreakExitCode), kBreakScreen);
  EXPECT_EXIT(
      {
        StderrTerminal t;
        t.Break();
        ConsoleInput input(t);
        ReadKeyAnswer(input);
      },
      ::testing::ExitedWithCode(kBreakExitCode), kBreakScreen);
  // A break noted while no read was waiting is acted on by the next one.
  EXPECT_EXIT(
      {
        StderrTerminal t;
        t.Key('y');
        ConsoleInput input(t);
        NoteBreak();
        ReadKeyAnswer(input);
      },
      ::testing::ExitedWithCode(kBreakExitCode), kBreakScreen);
  // Erasing acts on a noted break as well, and does so before it writes: the screen must hold no
  // escape sequence.
  EXPECT_EXIT(
      {
        StderrTerminal t;
        NoteBreak();
        ClearToLineEnd(t);
      },
      ::testing::ExitedWithCode(kBreakExitCode), kBreakScreen);
}

TEST_F(ConsoleAnswersDeathTest, TheEndOfInputStopsWith255) {
  // Digits without a line end do not count as an answer. The exit code is that of the break, but
  // the screen gets the line end without "^C".
  EXPECT_EXIT(
      {
        StderrTerminal t;
        t.Typed("12").EndOfInput();
        ConsoleInput input(t);
        ReadNumberAnswer(input);
      },
      ::testing::ExitedWithCode(kBreakExitCode), "^\r\n$");
  EXPECT_EXIT(
      {
        StderrTerminal t;
        t.EndOfInput();
        ConsoleInput input(t);
        ReadKeyAnswer(input);
      },
      ::testing::ExitedWithCode(kBreakExitCode), "^\r\n$");
}

}  // namespace
}  // namespace peltrix::text
