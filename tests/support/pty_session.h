#ifndef PELTRIX_TESTS_SUPPORT_PTY_SESSION_H_
#define PELTRIX_TESTS_SUPPORT_PTY_SESSION_H_

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/escape_bytes.h"
#include "support/terminal_settings.h"

namespace peltrix::testing {

// How a child process ended.
struct ProcessEnd {
  bool ended = false;   // false: still running at the timeout
  bool exited = false;  // ended by exit (code) rather than by a signal
  int code = -1;        // exit code, or the number of the ending signal
};

// Drives a program on a fresh pseudo-terminal: the pty is the child's
// controlling terminal and its standard input and error, while its standard
// output goes to a file of its own, so that what the program writes to
// file descriptor 1 can be told apart from the screen. The slave side stays
// open here, so the terminal's settings can be read at any time, also
// after the child has gone. On failure, WaitFor and WaitForExit report the
// escaped screen and the last exchanges.
class PtySession {
 public:
  PtySession() = default;
  // Kills a child that is still running.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts argv[0] (a path) with `argv` in `working_directory` (empty: the
  // current one) on a terminal of `rows` x `columns`.
  ::testing::AssertionResult Start(const std::vector<std::string>& argv,
                                   const std::string& working_directory = "",
                                   int rows = 24, int columns = 80);
  // The same as a job of a shell: the pty's session leader stands for the
  // shell and runs the program in a process group of its own in the
  // foreground, so the stop key stops it as it would under a shell. The
  // standard input is `input_path` when given, else the pty. Signal() goes
  // to the program; the run's end is the program's (a signal that ended it
  // is passed on).
  ::testing::AssertionResult StartAsJob(const std::vector<std::string>& argv,
                                        const std::string& working_directory,
                                        const std::string& input_path = "");
  // True when the program is stopped, waiting at most `timeout_ms`.
  bool WaitUntilStopped(int timeout_ms = 5000) const;

  // Reads what the program has written to the terminal, waiting at most
  // `timeout_ms` for the first byte.
  void ReadScreen(int timeout_ms);
  // Everything read from the terminal since the start.
  const std::string& screen() const { return screen_; }
  // The screen behind the end of the last text WaitFor found.
  std::string UnseenScreen() const { return screen_.substr(seen_); }

  // Waits until `text` appears behind the last text found and moves past
  // it.
  ::testing::AssertionResult WaitFor(std::string_view text,
                                     int timeout_ms = 5000);

  // Types a line and Enter; one or more keys at a key prompt; the break
  // key; the end of input (at the start of a line). SendKey first waits (up
  // to five seconds) until the terminal is in key mode (not canonical),
  // since the program drops what was typed before its key read began.
  // SendBytes types at once.
  void SendLine(std::string_view line);
  void SendKey(std::string_view keys);
  void SendBytes(std::string_view bytes);
  void SendCtrlC();
  void SendEof();
  // Sends `signal_number` to the child.
  void Signal(int signal_number);

  // Waits at most `timeout_ms` for the child to end; it is killed if it has
  // not. `end` tells how it ended.
  ::testing::AssertionResult WaitForExit(ProcessEnd* end,
                                         int timeout_ms = 5000);

  // What the child wrote to its standard output.
  std::string StandardOutput() const;

  // The terminal's settings before the child started, and now.
  const termios& SettingsBefore() const { return settings_before_; }
  termios SettingsNow() const;

  // The screen with control characters escaped, and the last exchanges:
  // for failure messages.
  std::string Report() const;

 private:
  void Send(std::string_view bytes, std::string_view what);
  void Note(std::string entry);

  ::testing::AssertionResult Launch(const std::vector<std::string>& argv,
                                    const std::string& working_directory,
                                    int rows, int columns, bool as_job,
                                    const std::string& input_path);

  int master_fd_ = -1;
  int slave_fd_ = -1;
  pid_t child_ = -1;
  pid_t program_ = -1;  // the program itself: child_, or its child in a job
  std::string stdout_path_;
  std::string screen_;
  std::size_t seen_ = 0;
  std::vector<std::string> exchanges_;
  termios settings_before_{};
};

// TERM for the programs started while it lives; nullptr unsets it.
class ScopedTerm {
 public:
  explicit ScopedTerm(const char* term);
  ~ScopedTerm();
  ScopedTerm(const ScopedTerm&) = delete;
  ScopedTerm& operator=(const ScopedTerm&) = delete;

 private:
  std::optional<std::string> old_;
};

// Runs `argv` in a new session with no controlling terminal, standard input
// reading `input` (then its end), or closed when `close_input`, standard
// error dropped. Gives how it ended within `timeout_ms` (killed after it)
// and what it wrote to standard output.
struct DetachedRun {
  ProcessEnd end;
  std::string standard_output;
};
DetachedRun RunWithoutTerminal(const std::vector<std::string>& argv,
                               std::string_view input, bool close_input,
                               int timeout_ms = 5000);

}  // namespace peltrix::testing

#endif  // PELTRIX_TESTS_SUPPORT_PTY_SESSION_H_
