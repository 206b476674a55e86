/*
 * Runs a program as a child process for tests, either on a pseudo-terminal that the test types
 * into and reads from, or with no terminal at all. Launch opens the terminal, forks and, for a
 * job, puts a second process between the test and the program. The test then alternates Send calls
 * with WaitFor, which pulls bytes through ReadScreen into screen_ and moves seen_ past each match.
 * WaitForExit reaps the child and clears both process ids, which Signal and the destructor check
 * before they kill. Note logs these steps, and Report adds the latest of them to failure messages.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "support/temp_dir.h"

namespace peltrix::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kExchangesShown = 12;

// Rounds down to whole milliseconds and stops at 0, so 1500 us left gives 1, while 900 us left
// already counts as the deadline.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A new empty file for a child's standard output; its path, or "".
std::string NewCaptureFile(int* fd) {
  std::error_code error;
  // mkostemp writes the final name over the X characters in place, so `path` holds the real name
  // afterwards. The close-on-exec flag stays with this descriptor; the copy that dup2 makes on fd
  // 1 lacks it and survives exec.
  std::string path =
      (std::filesystem::temp_directory_path(error) / "peltrix-stdout-XXXXXX")
          .string();
  *fd = ::mkostemp(path.data(), O_CLOEXEC);
  return *fd >= 0 ? path : std::string();
}

// The pointers refer into the strings of `argv`, which must stay alive and unchanged until exec.
// execv finds the end of the list by the null pointer.
std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) {
    pointers.push_back(const_cast<char*>(arg.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

// In a new child, before exec: the signal state of a fresh process.
void ResetSignals() {
  // Exec resets caught signals by itself but keeps ignored ones and the blocked mask, so both
  // would otherwise pass from the test process to the program.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    ::signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// `code` is an exit code or a signal number depending on `exited`: exit(3) gives {true, true, 3},
// death by SIGKILL gives {true, false, 9}.
ProcessEnd EndFromStatus(int status) {
  ProcessEnd end;
  end.ended = true;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.code = WTERMSIG(status);
  }
  return end;
}

std::string Describe(const ProcessEnd& end) {
  if (!end.ended) return "still running";
  return end.exited ? "exit code " + std::to_string(end.code)
                    : std::string("signal ") + strsignal(end.code);
}

// Waits for `child` until `deadline`, calling `meanwhile` between looks;
// kills it at the deadline.
template <typename Meanwhile>
ProcessEnd AwaitChild(pid_t child, Clock::time_point deadline,
                      Meanwhile meanwhile) {
  for (;;) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs, which falls through to the deadline
    // check.
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return EndFromStatus(status);
    if (done < 0 && errno != EINTR) return ProcessEnd{true, false, -1};
    if (MillisecondsLeft(deadline) == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      // The killed child has been reaped by the blocking waitpid, so no zombie is left. `ended`
      // stays false to tell the caller that time ran out.
      return ProcessEnd{};
    }
    // This call has to wait a little by itself, or the loop would spin.
    meanwhile();
  }
}

}  // namespace

PtySession::~PtySession() {
  // In a job the program is a grandchild, so killing child_ alone would not kill it directly. Only
  // child_ can be waited for here.
  if (child_ > 0 && program_ != child_ && program_ > 0) {
    ::kill(program_, SIGKILL);
  }
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    int status = 0;
    ::waitpid(child_, &status, 0);
  }
  if (master_fd_ >= 0) ::close(master_fd_);
  if (slave_fd_ >= 0) ::close(slave_fd_);
  if (!stdout_path_.empty()) ::unlink(stdout_path_.c_str());
}

::testing::AssertionResult PtySession::Start(
    const std::vector<std::string>& argv, const std::string& working_directory,
    int rows, int columns) {
  return Launch(argv, working_directory, rows, columns, false, "");
}

::testing::AssertionResult PtySession::StartAsJob(
    const std::vector<std::string>& argv, const std::string& working_directory,
    const std::string& input_path) {
  return Launch(argv, working_directory, 24, 80, true, input_path);
}

::testing::AssertionResult PtySession::Launch(
    const std::vector<std::string>& argv, const std::string& working_directory,
    int rows, int columns, bool as_job, const std::string& input_path) {
  if (argv.empty()) return ::testing::AssertionFailure() << "no program";
  // The size is handed to openpty, so it is in place before the program can ask for it. Both ends
  // are then made close-on-exec, which leaves the program with only the terminal descriptors that
  // login_tty sets up.
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (::openpty(&master_fd_, &slave_fd_, nullptr, nullptr, &size) != 0) {
    // The failure returns in this method leave the terminal's descriptors and the capture file to
    // the destructor.
    return ::testing::AssertionFailure() << "openpty: " << std::strerror(errno);
  }
  ::fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);
  ::tcgetattr(slave_fd_, &settings_before_);

  int out_fd = -1;
  stdout_path_ = NewCaptureFile(&out_fd);
  if (stdout_path_.empty()) {
    return ::testing::AssertionFailure() << "no file for standard output";
  }
  std::vector<char*> args = ArgvPointers(argv);
  const char* directory =
      working_directory.empty() ? nullptr : working_directory.c_str();
  const char* input = input_path.empty() ? nullptr : input_path.c_str();
  // The job's process id, from the stand-in shell.
  int job_pid[2] = {-1, -1};
  if (as_job && ::pipe2(job_pid, O_CLOEXEC) != 0) {
    ::close(out_fd);
    return ::testing::AssertionFailure() << "pipe: " << std::strerror(errno);
  }

  child_ = ::fork();
  if (child_ < 0) {
    ::close(out_fd);
    return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
  }
  // In the child, 126 means that the setup failed and 127 that exec failed, as in a shell. Start
  // has succeeded by then, so a wrong program path shows up only as exit code 127 in WaitForExit.
  if (child_ == 0) {
    // login_tty makes the pty the controlling terminal and fds 0 to 2.
    const int slave = ::dup(slave_fd_);
    // login_tty starts a new session and also puts the terminal on fd 1, so the capture file can
    // take that place only after it.
    if (slave < 0 || ::login_tty(slave) != 0) ::_exit(126);
    ::dup2(out_fd, STDOUT_FILENO);
    if (as_job) {
      // The new group is not yet in the foreground when it calls tcsetpgrp, and a background
      // caller would be stopped by SIGTTOU. The signal is therefore ignored first, and
      // ResetSignals must come after the call, because an ignored signal stays ignored across
      // exec.
      const pid_t job = ::fork();
      if (job == 0) {
        ::setpgid(0, 0);
        ::signal(SIGTTOU, SIG_IGN);
        ::tcsetpgrp(STDIN_FILENO, ::getpid());
        ResetSignals();
        if (input != nullptr) {
          // Fd 0 is replaced only now because tcsetpgrp needed the terminal there. A relative
          // `input` is resolved before chdir, so it counts from the test's own directory and not
          // from `working_directory`.
          const int in_fd = ::open(input, O_RDONLY);
          if (in_fd < 0 || ::dup2(in_fd, STDIN_FILENO) < 0) ::_exit(126);
        }
        if (directory != nullptr && ::chdir(directory) != 0) ::_exit(126);
        ::execv(args[0], args.data());
        ::_exit(127);
      }
      // If the fork failed, exiting closes the pipe unwritten and Launch reads 0 bytes. Otherwise
      // the group is set here as well as in the job, so it exists whichever process runs first.
      if (job < 0) ::_exit(126);
      ::setpgid(job, job);
      // The second fork happened in this process, so the test can learn the program's id only
      // through the pipe.
      [[maybe_unused]] const ssize_t sent =
          ::write(job_pid[1], &job, sizeof job);
      // Waits as a shell does, passing the job's end on as its own.
      for (;;) {
        int status = 0;
        // Without WUNTRACED this call does not return for a stopped job, so the leader keeps
        // waiting while WaitUntilStopped watches the program.
        if (::waitpid(job, &status, 0) < 0) {
          if (errno == EINTR) continue;
          ::_exit(126);
        }
        if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
        // Dying of the same signal lets the test's waitpid see it: a job ended by SIGTERM is
        // reported as signal 15, not as an exit code. The last _exit is reached only if the signal
        // does not end this process, for instance because it is blocked.
        if (WIFSIGNALED(status)) {
          ::signal(WTERMSIG(status), SIG_DFL);
          ::kill(::getpid(), WTERMSIG(status));
          ::_exit(126);
        }
      }
    }
    ResetSignals();
    if (directory != nullptr && ::chdir(directory) != 0) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out_fd);
  // Exec keeps the process id, so without a job the child is the program itself.
  program_ = child_;
  if (as_job) {
    ::close(job_pid[1]);
    // This process closed its own write end first. Otherwise the read could never see the end of
    // the pipe and would hang when the leader exits without sending an id.
    pid_t job = -1;
    const ssize_t got = ::read(job_pid[0], &job, sizeof job);
    ::close(job_pid[0]);
    if (got != static_cast<ssize_t>(sizeof job) || job <= 0) {
      return ::testing::AssertionFailure() << "the job did not start";
    }
    program_ = job;
  }
  Note("started " + argv[0]);
  return ::testing::AssertionSuccess();
}

bool PtySession::WaitUntilStopped(int timeout_ms) const {
  const std::string stat_path = "/proc/" + std::to_string(program_) + "/stat";
  // Looks once per 10 ms of sleep, and once even for a timeout of 0; 5000 ms allows 501 looks.
  for (int waited = 0; waited <= timeout_ms; waited += 10) {
    const std::string stat = ReadFileBytes(stat_path);
    // The state follows the parenthesised command name.
    const std::size_t name_end = stat.rfind(')');
    // The search runs from the back because a command name may itself contain ')'. In "42 (a) b) T
    // 1" the last one is at index 8 and the state letter at 10.
    if (name_end != std::string::npos && name_end + 2 < stat.size() &&
        stat[name_end + 2] == 'T') {
      return true;
    }
    ::usleep(10000);
  }
  return false;
}

void PtySession::ReadScreen(int timeout_ms) {
  if (master_fd_ < 0) return;
  char bytes[4096];
  int wait_ms = timeout_ms;
  for (;;) {
    // The slave side held open by this object keeps the master readable after the child has gone,
    // so its last output can still be fetched.
    pollfd ready = {master_fd_, POLLIN, 0};
    const int n = ::poll(&ready, 1, wait_ms);
    if (n < 0 && errno == EINTR) continue;
    // Ends on a timeout, on an error, or when poll reports something other than data.
    if (n <= 0 || (ready.revents & POLLIN) == 0) return;
    const ssize_t got = ::read(master_fd_, bytes, sizeof bytes);
    if (got <= 0) return;
    screen_.append(bytes, static_cast<std::size_t>(got));
    wait_ms = 0;  // take what is there, then stop
  }
}

::testing::AssertionResult PtySession::WaitFor(std::string_view text,
                                               int timeout_ms) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Searches all of the unseen screen again, since a text may arrive split over several reads.
    // On the screen "a> b> ", waiting for ">" twice finds index 1, then index 4, and leaves seen_
    // at 5.
    const std::size_t found = screen_.find(text, seen_);
    if (found != std::string::npos) {
      seen_ = found + text.size();
      Note("saw \"" + EscapeBytes(text) + "\"");
      return ::testing::AssertionSuccess();
    }
    // Checked after the search, so a timeout of 0 still finds text that has already been read.
    const int left = MillisecondsLeft(deadline);
    if (left == 0) break;
    ReadScreen(left < 50 ? left : 50);
  }
  // seen_ stays where it was, so a later WaitFor searches the same stretch again.
  Note("did not see \"" + EscapeBytes(text) + "\"");
  return ::testing::AssertionFailure()
         << "\"" << EscapeBytes(text) << "\" did not appear within "
         << timeout_ms << " ms\n"
         << Report();
}

void PtySession::Send(std::string_view bytes, std::string_view what) {
  Note(std::string(what) + " \"" + EscapeBytes(bytes) + "\"");
  std::size_t done = 0;
  // The terminal may take only part of the bytes, so the rest is sent in further writes.
  while (done < bytes.size()) {
    const ssize_t n =
        ::write(master_fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ADD_FAILURE() << "cannot type on the terminal: " << std::strerror(errno);
      return;
    }
  }
}

void PtySession::SendLine(std::string_view line) {
  // The Enter key sends a carriage return; in the usual line mode the terminal driver turns it
  // into a newline.
  Send(std::string(line) + "\r", "typed line");
}

void PtySession::SendKey(std::string_view keys) {
  // Looks at the settings every 5 ms, up to 1000 times. If line mode is still on after that, the
  // keys are sent anyway.
  for (int waited = 0; waited < 5000 && (SettingsNow().c_lflag & ICANON) != 0;
       waited += 5) {
    ::usleep(5000);
  }
  Send(keys, "typed keys");
}

void PtySession::SendBytes(std::string_view bytes) { Send(bytes, "typed"); }

void PtySession::SendCtrlC() {
  // Takes the key from the current settings, so it follows a program that has changed it.
  const char key = static_cast<char>(SettingsNow().c_cc[VINTR]);
  Send(std::string_view(&key, 1), "break key");
}

void PtySession::SendEof() {
  // The terminal's own key: a line editor switches the kernel's off.
  const char key = static_cast<char>(settings_before_.c_cc[VEOF]);
  Send(std::string_view(&key, 1), "end of input");
}

void PtySession::Signal(int signal_number) {
  Note(std::string("signal ") + strsignal(signal_number));
  // The check matters: both ids are -1 when no child runs, and kill with -1 signals all processes
  // that the caller may signal.
  if (child_ > 0 && program_ > 0) ::kill(program_, signal_number);
}

::testing::AssertionResult PtySession::WaitForExit(ProcessEnd* end,
                                                   int timeout_ms) {
  *end = ProcessEnd{};
  if (child_ <= 0) return ::testing::AssertionFailure() << "no child";
  // ReadScreen paces the loop and also drains the terminal. A child that writes more than the
  // terminal buffers would otherwise block and never end.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeout_ms);
  *end = AwaitChild(child_, deadline, [this] { ReadScreen(20); });
  // The child has been reaped, so its number may be given to another process and must not be
  // signalled again.
  child_ = -1;
  program_ = -1;
  // Fetches what the child wrote between the last look and its end.
  ReadScreen(0);
  Note("child: " + Describe(*end));
  if (!end->ended) {
    return ::testing::AssertionFailure() << "the program did not end within "
                                         << timeout_ms << " ms and was killed\n"
                                         << Report();
  }
  return ::testing::AssertionSuccess();
}

std::string PtySession::StandardOutput() const {
  return ReadFileBytes(stdout_path_);
}

termios PtySession::SettingsNow() const {
  // Without a terminal the result is all zero. ICANON is then clear, so SendKey does not wait.
  termios now{};
  if (slave_fd_ >= 0) ::tcgetattr(slave_fd_, &now);
  return now;
}

std::string PtySession::Report() const {
  std::string report =
      "screen:\n" + EscapeBytes(screen_) + "\nlast exchanges:\n";
  // With 15 exchanges, `first` is 3 and entries 3 to 14 are shown.
  const std::size_t first = exchanges_.size() > kExchangesShown
                                ? exchanges_.size() - kExchangesShown
                                : 0;
  for (std::size_t i = first; i < exchanges_.size(); ++i) {
    report += "  " + exchanges_[i] + "\n";
  }
  return report;
}

void PtySession::Note(std::string entry) {
  exchanges_.push_back(std::move(entry));
}

ScopedTerm::ScopedTerm(const char* term) {
  // Copies the value, because the setenv below may invalidate the pointer from getenv. old_ stays
  // empty only if TERM was unset, so the destructor can tell that from an empty value.
  if (const char* old = std::getenv("TERM")) old_ = old;
  if (term != nullptr) {
    ::setenv("TERM", term, 1);
  } else {
    ::unsetenv("TERM");
  }
}

ScopedTerm::~ScopedTerm() {
  if (old_) {
    ::setenv("TERM", old_->c_str(), 1);
  } else {
    ::unsetenv("TERM");
  }
}

DetachedRun RunWithoutTerminal(const std::vector<std::string>& argv,
                               std::string_view input, bool close_input,
                               int timeout_ms) {
  DetachedRun run;
  int out_fd = -1;
  const std::string out_path = NewCaptureFile(&out_fd);
  // Close-on-exec matters here: a program that inherited the write end of its own input would
  // never see that input end.
  int keyboard[2];
  if (out_path.empty() || argv.empty() || ::pipe2(keyboard, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot set up the detached run";
    if (out_fd >= 0) ::close(out_fd);
    return run;
  }
  std::vector<char*> args = ArgvPointers(argv);
  const pid_t child = ::fork();
  if (child == 0) {
    // A new session has no controlling terminal, so the program cannot reach the test's terminal
    // through /dev/tty.
    if (::setsid() < 0) ::_exit(126);
    ::dup2(out_fd, STDOUT_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
    if (close_input) {
      ::close(STDIN_FILENO);
    } else {
      ::dup2(keyboard[0], STDIN_FILENO);
    }
    ResetSignals();
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out_fd);
  ::close(keyboard[0]);
  if (child < 0) {
    ::close(keyboard[1]);
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return run;
  }
  // The child may stop reading early; a broken pipe is no failure here.
  void (*previous)(int) = ::signal(SIGPIPE, SIG_IGN);
  std::size_t done = 0;
  while (!close_input && done < input.size()) {
    const ssize_t n =
        ::write(keyboard[1], input.data() + done, input.size() - done);
    // With SIGPIPE ignored, a child that has closed its input makes write return -1, which ends
    // the loop quietly.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(keyboard[1]);
  ::signal(SIGPIPE, previous);
  // The time limit starts here, after the input has been written. Sleeping between looks is
  // enough, as the output goes to a file and cannot fill a pipe.
  run.end =
      AwaitChild(child, Clock::now() + std::chrono::milliseconds(timeout_ms),
                 [] { ::usleep(10000); });
  run.standard_output = ReadFileBytes(out_path);
  ::unlink(out_path.c_str());
  return run;
}

}  // namespace peltrix::testing
