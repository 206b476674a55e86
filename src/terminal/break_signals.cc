#include "terminal/break_signals.h"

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

struct sigaction previous_stop_action;
struct sigaction previous_continue_action;
bool stop_signals_armed = false;
bool stop_key_armed = false;
void (*stop_restore)() = nullptr;
volatile std::sig_atomic_t continued = 0;

void WakeReader() {
  if (wake_write_fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_write_fd, &byte, 1);
  }
}

void OnContinue(int) {
  const int saved_errno = errno;
  continued = 1;
  WakeReader();
  errno = saved_errno;
}

// Puts the terminal back, then stops with the default action: the signal is
// raised again while blocked and taken once it is unblocked here. The
// process goes on behind the unblock when it is continued.
void OnStopKey(int signal_number) {
  const int saved_errno = errno;
  if (stop_restore != nullptr) stop_restore();
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  struct sigaction own_action;
  ::sigaction(signal_number, &default_action, &own_action);
  (void)::raise(signal_number);
  sigset_t stop_only;
  sigemptyset(&stop_only);
  sigaddset(&stop_only, signal_number);
  sigset_t before;
  ::sigprocmask(SIG_UNBLOCK, &stop_only, &before);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(signal_number, &own_action, nullptr);
  // A process group without a shell to continue it is not stopped at all;
  // the read under way sets its mode again either way.
  continued = 1;
  WakeReader();
  errno = saved_errno;
}

void OnBreakKey(int) {
  const int saved_errno = errno;
  NoteBreak();
  WakeReader();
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

void ArmStopSignals(void (*before_stop)()) {
  stop_restore = before_stop;
  continued = 0;
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read must return
  action.sa_handler = OnContinue;
  ::sigaction(SIGCONT, &action, &previous_continue_action);
  stop_signals_armed = true;
  struct sigaction current = {};
  stop_key_armed = false;
  if (::sigaction(SIGTSTP, nullptr, &current) == 0 &&
      current.sa_handler != SIG_IGN) {
    action.sa_handler = OnStopKey;
    stop_key_armed = ::sigaction(SIGTSTP, &action, &previous_stop_action) == 0;
  }
}

void DisarmStopSignals() {
  if (stop_key_armed) ::sigaction(SIGTSTP, &previous_stop_action, nullptr);
  if (stop_signals_armed) {
    ::sigaction(SIGCONT, &previous_continue_action, nullptr);
  }
  stop_key_armed = false;
  stop_signals_armed = false;
  stop_restore = nullptr;
}

bool TakeContinued() {
  if (continued == 0) return false;
  continued = 0;
  return true;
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
