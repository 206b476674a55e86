/*
 * Raises real signals to check that the break key can be armed by several users and wakes a poll,
 * and that end signals run a restore step before the process dies. Signal actions belong to the
 * whole process, so the tests that change them here first install a known one and put the earlier
 * one back at the end.
 */
#include "terminal/break_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "support/temp_dir.h"
#include "text/program_stop.h"

namespace peltrix::text {
namespace {

using peltrix::testing::ReadFileBytes;
using peltrix::testing::TempDir;

void (*CurrentAction(int signal_number))(int) {
  struct sigaction now = {};
  EXPECT_EQ(::sigaction(signal_number, nullptr, &now), 0);
  return now.sa_handler;
}

bool WakeFdReadable() {
  // A timeout of 0 makes poll report the present state without waiting.
  pollfd ready = {BreakWakeFd(), POLLIN, 0};
  return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0;
}

// Gives the tests an address to recognise, and lets a raised SIGINT pass without ending the
// process.
void NoteOther(int) {}

TEST(BreakKey, NotesTheBreakAndWakesWhileArmed) {
  ClearBreak();
  void (*const before)(int) = ::signal(SIGINT, NoteOther);
  ArmBreakKey();
  ArmBreakKey();  // a second user
  ASSERT_GE(BreakWakeFd(), 0);
  EXPECT_NE(CurrentAction(SIGINT), NoteOther);
  // raise returns only after the handler has run on this thread, so the effects can be checked at
  // once.
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_TRUE(BreakPending());
  EXPECT_TRUE(WakeFdReadable());
  DrainBreakWake();
  EXPECT_FALSE(WakeFdReadable());
  // Without this, the last check could not tell an old break from a new one.
  ClearBreak();

  DisarmBreakKey();  // the other user still has it
  EXPECT_NE(CurrentAction(SIGINT), NoteOther);
  DisarmBreakKey();
  EXPECT_EQ(CurrentAction(SIGINT), NoteOther);
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_FALSE(BreakPending());
  ::signal(SIGINT, before);
}

// Marks standard output from the handler, so the test sees that the restore
// step ran before the process ended.
void MarkRestored() {
  // write may be called from a signal handler; buffered stream output may not.
  [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, "restored", 8);
}

void StandardOutputTo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
}

TEST(EndSignalsDeathTest, RestoreRunsThenTheSignalEndsTheProcess) {
  TempDir dir;
  const std::string out = dir.File("stdout");
  const int signals[] = {SIGTERM, SIGHUP, SIGQUIT};
  for (const int signal_number : signals) {
    SCOPED_TRACE(strsignal(signal_number));
    // The statement runs in a child process, so its redirected output and handlers do not reach
    // this one. The file brings the mark back, and truncating it on each open keeps one signal's
    // mark from passing for the next one's.
    EXPECT_EXIT(
        {
          rlimit no_core{};  // SIGQUIT would leave a core file behind
          ::setrlimit(RLIMIT_CORE, &no_core);
          StandardOutputTo(out);
          ArmEndSignals(MarkRestored);
          ::raise(signal_number);
        },
        ::testing::KilledBySignal(signal_number), "");
    EXPECT_EQ(ReadFileBytes(out), "restored");
  }
}

TEST(EndSignals, AnIgnoredSignalStaysIgnoredAndDisarmPutsActionsBack) {
  // An ignored SIGHUP is what nohup sets up, and arming must not undo it.
  void (*const hup_before)(int) = ::signal(SIGHUP, SIG_IGN);
  void (*const term_before)(int) = ::signal(SIGTERM, NoteOther);
  ArmEndSignals(MarkRestored);
  EXPECT_EQ(CurrentAction(SIGHUP), SIG_IGN);
  EXPECT_NE(CurrentAction(SIGTERM), NoteOther);
  DisarmEndSignals();
  EXPECT_EQ(CurrentAction(SIGHUP), SIG_IGN);
  EXPECT_EQ(CurrentAction(SIGTERM), NoteOther);
  ::signal(SIGHUP, hup_before);
  ::signal(SIGTERM, term_before);
}

}  // namespace
}  // namespace peltrix::text
