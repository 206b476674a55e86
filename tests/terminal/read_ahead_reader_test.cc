#include "terminal/read_ahead_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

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
