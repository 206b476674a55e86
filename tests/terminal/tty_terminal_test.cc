#include "terminal/tty_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "support/terminal_settings.h"
#include "text/program_stop.h"
#include "text/run_time_error.h"

namespace peltrix::text {
namespace {

using testing::SameTerminalSettings;

// A pseudo-terminal pair: the test types on the master side, the terminal
// under test runs on (a copy of) the slave side.
class TtyTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearBreak();
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::tcgetattr(slave_, &original_), 0);
    // A pty starts with the control-character echo on; the terminal must
    // switch it off and back.
    ASSERT_NE(original_.c_lflag & ECHOCTL, 0u);
  }
  void TearDown() override {
    ClearBreak();
    ::close(master_);
    ::close(slave_);
  }

  std::unique_ptr<TtyTerminal> Open() {
    return TtyTerminal::Create(::dup(slave_));
  }
  termios Settings() const {
    termios now{};
    EXPECT_EQ(::tcgetattr(slave_, &now), 0);
    return now;
  }
  void Type(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  // Waits until the slave side holds `count` bytes of whole typed lines:
  // the pseudo-terminal hands typed bytes on asynchronously.
  void WaitForTypedLines(int count) {
    int held = 0;
    for (int i = 0; i < 2000; ++i) {
      if (::ioctl(slave_, FIONREAD, &held) == 0 && held >= count) return;
      ::usleep(1000);
    }
    ADD_FAILURE() << "typed bytes did not arrive: " << held << " of " << count;
  }
  // What the slave side has written (or echoed) so far, waiting at most
  // `wait_ms` for the first byte.
  std::string Screen(int wait_ms = 200) {
    std::string screen;
    char bytes[256];
    pollfd ready = {master_, POLLIN, 0};
    while (::poll(&ready, 1, screen.empty() ? wait_ms : 20) > 0) {
      const ssize_t n = ::read(master_, bytes, sizeof bytes);
      if (n <= 0) break;
      screen.append(bytes, static_cast<std::size_t>(n));
    }
    return screen;
  }
  // Reads one key on another thread and types `bytes` once the terminal
  // has left line mode, so nothing is taken in line mode.
  int KeyTypedInKeyMode(TtyTerminal& terminal, std::string_view bytes) {
    int key = 0;
    std::atomic<bool> done = false;
    std::thread reader([&] {
      key = terminal.ReadKeyByte();
      done = true;
    });
    for (int i = 0; i < 2000 && !done && (Settings().c_lflag & ICANON) != 0;
         ++i) {
      ::usleep(1000);
    }
    EXPECT_FALSE(done) << "a key was there before it was typed";
    EXPECT_EQ(Settings().c_lflag & (ICANON | ECHO), 0u);
    Type(bytes);
    reader.join();
    return key;
  }

  int master_ = -1;
  int slave_ = -1;
  termios original_{};
};

TEST_F(TtyTerminalTest, LineModeEchoesAndKeepsSignalsButNotControlEcho) {
  {
    auto terminal = Open();
    ASSERT_NE(terminal, nullptr);
    const termios line = Settings();
    EXPECT_NE(line.c_lflag & ICANON, 0u);
    EXPECT_NE(line.c_lflag & ECHO, 0u);
    EXPECT_NE(line.c_lflag & ISIG, 0u);
    EXPECT_EQ(line.c_lflag & ECHOCTL, 0u);
  }
  EXPECT_TRUE(SameTerminalSettings(Settings(), original_));
}

TEST_F(TtyTerminalTest, ReadsTypedLinesByteByByte) {
  auto terminal = Open();
  ASSERT_NE(terminal, nullptr);
  Type("ab c\n\n");
  const std::string expected = "ab c\n\n";
  for (const char c : expected) {
    EXPECT_EQ(terminal->ReadLineByte(), static_cast<unsigned char>(c));
  }
  EXPECT_EQ(Screen(), "ab c\r\n\r\n");  // the terminal's own echo
  Type("\x04");                         // Ctrl-D on an empty line
  EXPECT_EQ(terminal->ReadLineByte(), Terminal::kEndOfInput);
}

TEST_F(TtyTerminalTest, KeysAreReadWithoutEchoAndLineModeComesBack) {
  auto terminal = Open();
  ASSERT_NE(terminal, nullptr);
  const termios line = Settings();
  EXPECT_EQ(KeyTypedInKeyMode(*terminal, "y"), 'y');
  EXPECT_TRUE(SameTerminalSettings(Settings(), line));
  EXPECT_EQ(Screen(), "");
}

TEST_F(TtyTerminalTest, WhatWasTypedBeforeAKeyReadIsDropped) {
  auto terminal = Open();
  ASSERT_NE(terminal, nullptr);
  // A stray key and the Enter after it, typed before the key read starts.
  Type("n\n");
  WaitForTypedLines(2);
  EXPECT_EQ(KeyTypedInKeyMode(*terminal, "y"), 'y');
  EXPECT_NE(Settings().c_lflag & ICANON, 0u);
}

TEST_F(TtyTerminalTest, APreparedKeyReadKeepsAKeyTypedAsItsQuestionShows) {
  auto terminal = Open();
  ASSERT_NE(terminal, nullptr);
  Type("n\n");  // typed before the question: dropped
  WaitForTypedLines(2);
  EXPECT_EQ(Screen(), "n\r\n");  // the terminal's own echo
  terminal->PrepareKeyRead();
  EXPECT_EQ(Settings().c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(terminal->Write("Need it?\r\n"), 0);
  EXPECT_EQ(Screen(), "Need it?\r\r\n");
  Type("y");  // at once, before the read begins
  int key = 0;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    key = terminal->ReadKeyByte();
    done = true;
  });
  for (int i = 0; i < 2000 && !done; ++i) ::usleep(1000);
  EXPECT_TRUE(done) << "the key typed at the question was dropped";
  if (!done) Type("x");  // lets the read end
  reader.join();
  EXPECT_EQ(key, 'y');
  EXPECT_NE(Settings().c_lflag & ICANON, 0u);
}

TEST_F(TtyTerminalTest, ALineEndTypedSoonAfterAKeyBelongsToIt) {
  auto terminal = Open();
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(KeyTypedInKeyMode(*terminal, "y"), 'y');
  // The Enter typed behind the key reaches the next key read.
  EXPECT_EQ(KeyTypedInKeyMode(*terminal, "\rn"), 'n');
  // And a line read: the empty line is passed over, the next one is read.
  Type("\r");
  Type("ab\r");
  for (const char c : std::string("ab\n")) {
    EXPECT_EQ(terminal->ReadLineByte(), static_cast<unsigned char>(c));
  }
  // Typed later, a line end is an answer again; the terminal maps CR to LF.
  EXPECT_EQ(KeyTypedInKeyMode(*terminal, "y"), 'y');
  ::usleep(700000);
  EXPECT_EQ(KeyTypedInKeyMode(*terminal, "\r"), '\n');
  ::usleep(700000);
  Type("\r");
  EXPECT_EQ(terminal->ReadLineByte(), '\n');
}

TEST_F(TtyTerminalTest, TheRestOfAMultiByteKeyIsDropped) {
  struct KeyCase {
    const char* typed;
    int key;
  };
  const KeyCase cases[] = {
      {"\x1b[A", 0x1b},        // cursor up
      {"\x1b[15~", 0x1b},      // F5
      {"\x1b[1;5C", 0x1b},     // Ctrl+cursor right
      {"\x1bOP", 0x1b},        // F1
      {"\x1by", 0x1b},         // Alt+y
      {"\x1b", 0x1b},          // ESC alone
      {"\xc3\xa9", 0xc3},      // a two-byte character
      {"\xe2\x82\xac", 0xe2},  // a three-byte character
      {"n", 'n'},
  };
  auto terminal = Open();
  ASSERT_NE(terminal, nullptr);
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.typed)));
    EXPECT_EQ(KeyTypedInKeyMode(*terminal, c.typed), c.key);
    // Nothing of the key is left for the next answer.
    EXPECT_EQ(KeyTypedInKeyMode(*terminal, "k"), 'k');
  }
}

TEST_F(TtyTerminalTest, WritesAndErasesOnTheScreen) {
  auto terminal = Open();
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->Write("Peltrix\r\n"), 0);
  terminal->ClearToLineEnd();
  EXPECT_EQ(terminal->Write("again\r\n"), 0);
  // The device's output processing puts a CR before every LF.
  EXPECT_EQ(Screen(), "Peltrix\r\r\n\x1b[Kagain\r\r\n");
}

TEST_F(TtyTerminalTest, AKeyTypedAsSoonAsThePromptShowsIsTaken) {
  auto terminal = Open();
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->Write("Done\r\nNeed it?"), 0);
  // The unended line waits for the read, which shows it only once keys
  // typed from then on are kept.
  ASSERT_EQ(Screen(), "Done\r\r\n");
  int key = 0;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    key = terminal->ReadKeyByte();
    done = true;
  });
  const std::string prompt = Screen(2000);
  EXPECT_EQ(Settings().c_lflag & (ICANON | ECHO), 0u);
  Type("y");
  for (int i = 0; i < 2000 && !done; ++i) ::usleep(1000);
  EXPECT_TRUE(done) << "the key typed at the prompt was dropped";
  if (!done) Type("n");  // lets the read end
  reader.join();
  EXPECT_EQ(prompt, "Need it?");
  EXPECT_EQ(key, 'y');
}

TEST_F(TtyTerminalTest, TheBreakKeyEndsAWaitAtOnce) {
  auto terminal = Open();
  ASSERT_NE(terminal, nullptr);
  // Raised before the read begins: the wait must not miss it.
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_TRUE(BreakPending());
  EXPECT_EQ(terminal->ReadLineByte(), Terminal::kInterrupted);
  ClearBreak();
  Type("z\n");
  EXPECT_EQ(terminal->ReadLineByte(), 'z');
}

TEST_F(TtyTerminalTest, NotATerminalGivesNoTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(TtyTerminal::Create(fds[0]), nullptr);  // closes fds[0]
  ::close(fds[1]);
}

using TtyTerminalDeathTest = TtyTerminalTest;

// SIGQUIT would leave a core file behind.
void NoCoreFile() {
  rlimit no_core{};
  ::setrlimit(RLIMIT_CORE, &no_core);
}

TEST_F(TtyTerminalDeathTest, SettingsComeBackOnEveryStop) {
  // Each stop leaves the line mode in place when it begins.
  EXPECT_EXIT(
      {
        auto terminal = Open();
        StopProgram(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_TRUE(SameTerminalSettings(Settings(), original_)) << "StopProgram";

  EXPECT_EXIT(
      {
        auto terminal = Open();
        ::close(STDOUT_FILENO);
        StopWithRunTimeError(101);
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_TRUE(SameTerminalSettings(Settings(), original_)) << "run-time error";

  EXPECT_EXIT(
      {
        auto terminal = Open();
        NoteBreak();
        ActOnBreak(*terminal);
      },
      ::testing::ExitedWithCode(kBreakExitCode), "");
  EXPECT_TRUE(SameTerminalSettings(Settings(), original_)) << "break key";
  EXPECT_EQ(Screen(), "^C\r\r\n");  // the device adds a CR before LF

  EXPECT_EXIT(
      {
        auto terminal = Open();
        std::exit(0);  // leaving without the destructor
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(SameTerminalSettings(Settings(), original_)) << "exit";
}

TEST_F(TtyTerminalDeathTest, SettingsComeBackWhenTheProcessIsKilled) {
  const int signals[] = {SIGTERM, SIGHUP, SIGQUIT};
  for (const int signal_number : signals) {
    SCOPED_TRACE(strsignal(signal_number));
    EXPECT_EXIT(
        {
          NoCoreFile();
          auto terminal = Open();
          ::raise(signal_number);
        },
        ::testing::KilledBySignal(signal_number), "");
    EXPECT_TRUE(SameTerminalSettings(Settings(), original_));
  }
}

class StdioTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearBreak();
    ASSERT_EQ(::pipe(keyboard_), 0);
    ASSERT_EQ(::pipe(screen_), 0);
  }
  void TearDown() override {
    for (const int fd : {keyboard_[0], keyboard_[1], screen_[0], screen_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  void CloseKeyboard() {
    ::close(keyboard_[1]);
    keyboard_[1] = -1;
  }
  void CloseScreen() {
    ::close(screen_[1]);
    screen_[1] = -1;
  }
  std::string ScreenBytes() {
    std::string bytes;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(screen_[0], chunk, sizeof chunk)) > 0) {
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  int keyboard_[2] = {-1, -1};
  int screen_[2] = {-1, -1};
};

TEST_F(StdioTerminalTest, LinesAndKeysShareOneStreamUntilItEnds) {
  StdioTerminal terminal(keyboard_[0], screen_[1]);
  ASSERT_EQ(::write(keyboard_[1], "ab\nyx", 5), 5);
  CloseKeyboard();
  EXPECT_EQ(terminal.ReadLineByte(), 'a');
  EXPECT_EQ(terminal.ReadLineByte(), 'b');
  EXPECT_EQ(terminal.ReadLineByte(), '\n');
  EXPECT_EQ(terminal.ReadKeyByte(), 'y');
  EXPECT_EQ(terminal.ReadLineByte(), 'x');
  EXPECT_EQ(terminal.ReadKeyByte(), Terminal::kEndOfInput);
  EXPECT_EQ(terminal.ReadLineByte(), Terminal::kEndOfInput);
}

TEST_F(StdioTerminalTest, AClosedInputIsTheEndOfInput) {
  // Far above anything this process opens, so no later descriptor (the
  // break key's own pipe, say) takes its number.
  constexpr int kClosed = 987;
  ASSERT_LT(::fcntl(kClosed, F_GETFD), 0);
  for (const int fd : {kClosed, -1}) {
    SCOPED_TRACE(fd);
    StdioTerminal terminal(fd, screen_[1]);
    EXPECT_EQ(terminal.ReadLineByte(), Terminal::kEndOfInput);
    EXPECT_EQ(terminal.ReadKeyByte(), Terminal::kEndOfInput);
  }
}

TEST_F(StdioTerminalTest, TheScreenGetsEverythingButTheEraseControl) {
  {
    StdioTerminal terminal(keyboard_[0], screen_[1]);
    EXPECT_EQ(terminal.Write("What?\r\n"), 0);
    terminal.ClearToLineEnd();
    EXPECT_EQ(terminal.Write(">"), 0);
  }
  CloseScreen();
  EXPECT_EQ(ScreenBytes(), "What?\r\n>");
}

using StdioTerminalDeathTest = StdioTerminalTest;

TEST_F(StdioTerminalDeathTest, ALostScreenStopsWithTheRunTimeError) {
  struct Case {
    const char* what;
    const char* device;  // nullptr: a pipe whose reader has gone
    int code;
  };
  const Case cases[] = {{"full device", "/dev/full", 101},
                        {"pipe without a reader", nullptr, EPIPE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          // A pipe of its own: the test's process keeps the fixture's
          // reader open.
          int fd = -1;
          int readerless[2];
          if (c.device != nullptr) {
            fd = ::open(c.device, O_WRONLY);
          } else if (::pipe(readerless) == 0) {
            ::close(readerless[0]);
            fd = readerless[1];
          }
          StdioTerminal terminal(keyboard_[0], fd);
          (void)terminal.Write("Peltrix\r\n");
          std::exit(0);
        },
        ::testing::ExitedWithCode(c.code), "");
  }
}

TEST(WriteScreenBytes, GoesOnAfterPartialWrites) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A non-blocking pipe takes a large write in pieces.
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>('a' + i % 26);
  }
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<std::size_t>(n));
    }
  });
  EXPECT_EQ(WriteScreenBytes(fds[1], bytes), 0);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(received == bytes) << received.size() << " bytes arrived";
}

TEST(WriteScreenBytes, GivesTheErrorOfAFailedWrite) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(WriteScreenBytes(fds[1], "x"), EPIPE);
  std::signal(SIGPIPE, SIG_DFL);
  ::close(fds[1]);
  EXPECT_EQ(WriteScreenBytes(-1, "x"), EBADF);
}

}  // namespace
}  // namespace peltrix::text
