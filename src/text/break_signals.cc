#include "text/break_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "text/program_stop.h"

namespace peltrix::text {
namespace {

int wake_read_fd = -1;
int wake_write_fd = -1;
int break_key_users = 0;
struct sigaction previous_break_action;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int kEndSignalCount = 3;
struct sigaction previous_end_actions[kEndSignalCount];
bool end_signal_armed[kEndSignalCount];
// Written only while no handler that calls it is installed.
void (*end_restore)() = nullptr;

void OnBreakKey(int) {
  const int saved_errno = errno;
  NoteBreak();
  if (wake_write_fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_write_fd, &byte, 1);
  }
  errno = saved_errno;
}

// Runs with the default action already back in place (SA_RESETHAND), so the
// raise ends the process as the signal would have.
void OnEndSignal(int signal_number) {
  if (end_restore != nullptr) end_restore();
  (void)::raise(signal_number);
}

}  // namespace

void ArmBreakKey() {
  if (break_key_users++ > 0) return;
  if (wake_read_fd < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read_fd = fds[0];
      wake_write_fd = fds[1];
    }
  }
  struct sigaction action = {};
  action.sa_handler = OnBreakKey;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read must return
  ::sigaction(SIGINT, &action, &previous_break_action);
}

void DisarmBreakKey() {
  if (--break_key_users > 0) return;
  ::sigaction(SIGINT, &previous_break_action, nullptr);
}

int BreakWakeFd() { return wake_read_fd; }

void DrainBreakWake() {
  char bytes[64];
  while (wake_read_fd >= 0 && ::read(wake_read_fd, bytes, sizeof bytes) > 0) {
  }
}

void ArmEndSignals(void (*restore)()) {
  end_restore = restore;
  for (int i = 0; i < kEndSignalCount; ++i) {
    end_signal_armed[i] = false;
    struct sigaction current = {};
    if (::sigaction(kEndSignals[i], nullptr, &current) != 0) continue;
    // A signal the caller ignores (nohup) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    if (::sigaction(kEndSignals[i], &action, &previous_end_actions[i]) == 0) {
      end_signal_armed[i] = true;
    }
  }
}

void DisarmEndSignals() {
  for (int i = 0; i < kEndSignalCount; ++i) {
    if (end_signal_armed[i]) {
      ::sigaction(kEndSignals[i], &previous_end_actions[i], nullptr);
      end_signal_armed[i] = false;
    }
  }
  end_restore = nullptr;
}

}  // namespace peltrix::text
