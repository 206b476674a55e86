#include "terminal/read_ahead_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "terminal/break_signals.h"
#include "text/program_stop.h"
#include "text/terminal.h"

namespace peltrix::text {
namespace {

class ReadAheadReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearBreak();
    ASSERT_EQ(::pipe(fds_), 0);
  }
  void TearDown() override {
    ClearBreak();
    for (const int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  void Send(std::string_view bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriteEnd() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  // What is still in the pipe, not yet taken by the reader.
  std::string LeftInThePipe() {
    EXPECT_EQ(::fcntl(fds_[0], F_SETFL, O_NONBLOCK), 0);
    std::string left;
    char chunk[64];
    ssize_t n;
    while ((n = ::read(fds_[0], chunk, sizeof chunk)) > 0) {
      left.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(::fcntl(fds_[0], F_SETFL, 0), 0);
    return left;
  }

  int fds_[2] = {-1, -1};
};

TEST_F(ReadAheadReaderTest, ReadsNoMoreAheadThanAskedThenEnds) {
  ReadAheadReader reader(fds_[0]);
  Send("abcdef");
  EXPECT_EQ(reader.Next(2), 'a');
  EXPECT_EQ(LeftInThePipe(), "cdef");
  EXPECT_EQ(reader.Next(2), 'b');  // from the buffer, no read
  Send("gh");
  EXPECT_EQ(reader.Next(4096), 'g');
  EXPECT_EQ(reader.Next(4096), 'h');
  CloseWriteEnd();
  EXPECT_EQ(reader.Next(4096), Terminal::kEndOfInput);
  EXPECT_EQ(reader.Next(4096), Terminal::kEndOfInput);
}

TEST_F(ReadAheadReaderTest, PeekLeavesTheByteUntilSkipped) {
  ReadAheadReader reader(fds_[0]);
  EXPECT_EQ(reader.PeekWithin(10, 1), -1);  // nothing arrives
  Send("xy");
  EXPECT_EQ(reader.PeekWithin(10, 1), 'x');
  EXPECT_EQ(reader.PeekWithin(10, 1), 'x');
  reader.Skip();
  EXPECT_EQ(reader.PeekWithin(10, 1), 'y');
  reader.Skip();
  EXPECT_EQ(reader.PeekWithin(10, 1), -1);
  Send("z");
  EXPECT_EQ(reader.Next(1), 'z');
  CloseWriteEnd();
  EXPECT_EQ(reader.PeekWithin(10, 1), -1);
}

TEST_F(ReadAheadReaderTest, PassesOverLineEndsThatComeBeforeTheDeadline) {
  struct Case {
    const char* what;
    const char* waiting;  // in the pipe when the pass-over begins
    int deadline_ms;      // from the start of the pass-over
    int later_ms;         // when `later` is sent
    const char* later;
    std::size_t max_read;
    const char* expected;  // what Next gives, to the last byte sent
  };
  const Case cases[] = {
      {"line ends waiting, then a letter", "\r\n\rab\n", 10000, 0, "", 4096,
       "ab\n"},
      {"line ends waiting, read a byte at a time", "\n\r\ny\r", 10000, 0, "", 1,
       "y\r"},
      {"line ends that arrive in time", "", 10000, 20, "\n\rx\n", 4096, "x\n"},
      {"a line end after another byte", "", 10000, 20, "a\n\n", 4096, "a\n\n"},
      {"line ends waiting once the deadline has passed", "\n\rx", -1, 0, "",
       4096, "\n\rx"},
      // Only too late, however slow the machine: the wait gives up first.
      {"a line end that comes after the deadline", "", 50, 300, "\nx", 4096,
       "\nx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadAheadReader reader(fds_[0]);
    Send(c.waiting);
    reader.PassOverLineEndsUntil(std::chrono::steady_clock::now() +
                                 std::chrono::milliseconds(c.deadline_ms));
    std::thread sender([&] {
      ::usleep(static_cast<useconds_t>(c.later_ms) * 1000);
      Send(c.later);
    });
    std::string got;
    for (std::size_t i = 0; i < std::string_view(c.expected).size(); ++i) {
      const int byte = reader.Next(c.max_read);
      if (byte < 0) {
        ADD_FAILURE() << "Next gave " << byte;
        break;
      }
      got += static_cast<char>(byte);
    }
    sender.join();
    EXPECT_EQ(::testing::PrintToString(got),
              ::testing::PrintToString(std::string(c.expected)));
    EXPECT_EQ(LeftInThePipe(), "");
  }
}

// The signal may be handled on any thread; the wake pipe ends the wait of
// the thread that reads all the same.
TEST_F(ReadAheadReaderTest, TheBreakKeyEndsAWaitOnAnotherThread) {
  ArmBreakKey();
  ReadAheadReader reader(fds_[0]);
  int result = 0;
  std::thread waiter([&] {
    // The handler runs on the test's thread, never on this one.
    sigset_t break_key;
    sigemptyset(&break_key);
    sigaddset(&break_key, SIGINT);
    pthread_sigmask(SIG_BLOCK, &break_key, nullptr);
    result = reader.Next(4096);
  });
  ::usleep(20000);  // let the wait begin; a break before it ends it too
  ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
  waiter.join();
  EXPECT_EQ(result, Terminal::kInterrupted);
  EXPECT_TRUE(BreakPending());
  ClearBreak();
  Send("q");
  EXPECT_EQ(reader.Next(4096), 'q');
  DisarmBreakKey();
}

}  // namespace
}  // namespace peltrix::text
