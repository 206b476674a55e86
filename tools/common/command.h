#ifndef PELTRIX_TOOLS_COMMON_COMMAND_H_
#define PELTRIX_TOOLS_COMMON_COMMAND_H_

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/problem.h"

// The skeleton of a companion command: read one input, a piece at a time,
// turn it into the outputs, and write those only once the whole input was
// accepted. Messages go to standard error as "program: message".
namespace peltrix::tools {

// Exit codes.
inline constexpr int kSucceeded = 0;
inline constexpr int kRefused = 1;  // the input or the output failed
inline constexpr int kUsage = 2;    // a wrong command line

// What an accepted input gives.
struct Outputs {
  std::string main;                   // to -o FILE, else standard output
  std::vector<std::string> further;   // one for each Command::further_files
  std::vector<std::string> warnings;  // shown before anything is written
};

// Takes the input as it is read. Reading stops at the first piece that
// Take refuses, so an input that cannot be valid is never read to its end.
class InputReader {
 public:
  virtual ~InputReader() = default;
  // False, with `problem` set, once the input read so far cannot be the
  // start of a valid one.
  virtual bool Take(std::string_view piece, Problem& problem) = 0;
  // After the last piece: false, with `problem` set, when the input is
  // refused; else `outputs` holds what to write.
  virtual bool Finish(Outputs& outputs, Problem& problem) = 0;
};

// Turns a whole input text into the outputs.
using Transform = std::function<bool(std::string_view input, Outputs& outputs,
                                     Problem& problem)>;

// An InputReader that gathers the input, refusing it as soon as it holds
// more than `max_bytes` (naming `limit_reason`, why no valid input is
// longer), and hands it whole to `transform` at the end.
class WholeInputReader : public InputReader {
 public:
  WholeInputReader(std::size_t max_bytes, std::string limit_reason,
                   Transform transform);
  bool Take(std::string_view piece, Problem& problem) override;
  bool Finish(Outputs& outputs, Problem& problem) override;

 private:
  std::size_t max_bytes_;
  std::string limit_reason_;
  Transform transform_;
  std::string text_;
};

struct Command {
  std::string_view program;  // "peltrix-pack"
  std::string help;          // the text of --help
  // When not empty, the output is not written to standard output while
  // that is a terminal; this message says so instead.
  std::string_view terminal_refusal;
  InputReader* reader = nullptr;
  // Further output files, written like -o FILE after it.
  std::vector<std::string> further_files;
};

// Writes "program: message" and a line end to standard error.
void Complain(std::string_view program, std::string_view message);

// Writes `help` to standard output; gives kSucceeded, or kRefused when it
// could not be written.
int ShowHelp(std::string_view help);

// For a command line that ParseCommandLine refused: its `error` and a hint
// at --help on standard error; gives kUsage.
int RefuseCommandLine(std::string_view program, std::string_view error);

// Answers --version: VersionText(program) on standard output; gives
// kSucceeded, or kRefused when it could not be written.
int AnswerVersion(std::string_view program);

// Runs `command` on a parsed command line: --help writes the help and
// --version the version to standard output; otherwise every output name is
// checked (as WriteFileAtomically does; no two may be the same file, and
// none the input), the input
// ("-": standard input) is read and taken by the reader, and the outputs
// are written, each atomically, the main one to standard output when
// `line.output` is empty or "-" (a further one named "-" goes there too,
// when the main one does not). A refused input is named with the line of its
// problem ("standard input:3: ...").
int RunCommand(const Command& command, const CommandLine& line);

// Runs `body`, the whole of a command's main, and gives its exit code. The
// commands bound what they read and report every failure as a value; this
// is the last resort should anything still throw (memory running out, a
// thread the system would not start): a message and kRefused instead of an
// abort, after everything made so far is undone (a temporary output file
// removed).
int RunGuarded(std::string_view program, const std::function<int()>& body);

}  // namespace peltrix::tools

#endif  // PELTRIX_TOOLS_COMMON_COMMAND_H_
