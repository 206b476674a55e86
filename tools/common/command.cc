/*
 * Carries a companion command from its parsed command line to an exit code. RunCommand settles the
 * output names first, then streams the input into the command's reader, asks the reader to finish,
 * and only then shows warnings and writes the outputs. A reader reports a refusal by returning
 * false with a Problem, while reading and writing report theirs as a Failure; both end as one
 * message on standard error and kRefused. RunGuarded wraps a whole command, so that an exception
 * also ends in a message and an exit code.
 */
#include "common/command.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "common/output_file.h"
#include "common/tool_files.h"

namespace peltrix::tools {

WholeInputReader::WholeInputReader(std::size_t max_bytes,
                                   std::string limit_reason,
                                   Transform transform)
    : max_bytes_(max_bytes),
      limit_reason_(std::move(limit_reason)),
      transform_(std::move(transform)) {}

bool WholeInputReader::Take(std::string_view piece, Problem& problem) {
  // Compares with the room left instead of adding the sizes, which could overflow. The subtraction
  // cannot wrap, because text_ never grows past max_bytes_: with a limit of 10 and 8 bytes held, a
  // piece of 2 fits and one of 3 is refused.
  if (piece.size() > max_bytes_ - text_.size()) {
    problem = {0, "the input is longer than " + std::to_string(max_bytes_) +
                      " bytes, " + limit_reason_};
    return false;
  }
  text_ += piece;
  return true;
}

bool WholeInputReader::Finish(Outputs& outputs, Problem& problem) {
  return transform_(text_, outputs, problem);
}

void Complain(std::string_view program, std::string_view message) {
  (void)std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()),
                     program.data(), static_cast<int>(message.size()),
                     message.data());
}

int ShowHelp(std::string_view help) {
  return WriteAll(STDOUT_FILENO, help) ? kRefused : kSucceeded;
}

int RefuseCommandLine(std::string_view program, std::string_view error) {
  Complain(program, std::string(error) + "\nTry '" + std::string(program) +
                        " --help' for more information.");
  return kUsage;
}

int AnswerVersion(std::string_view program) {
  return WriteAll(STDOUT_FILENO, VersionText(program)) ? kRefused : kSucceeded;
}

int RunCommand(const Command& command, const CommandLine& line) {
  if (line.help) return ShowHelp(command.help);
  if (line.version) return AnswerVersion(command.program);
  if (!command.terminal_refusal.empty() && IsStandardOutput(line.output) &&
      IsTerminal(STDOUT_FILENO)) {
    Complain(command.program, command.terminal_refusal);
    return kUsage;
  }

  // Every output name is checked before the input is read, so that a name
  // that cannot be written is refused at once.
  std::vector<std::string> names = command.further_files;
  // The main output goes in front, so a clash is reported with the main name first.
  names.insert(names.begin(), line.output);
  std::vector<std::string> keys;
  for (const std::string& name : names) {
    // Standard output, or a file named as no other output names it.
    std::string key = "-";
    if (!IsStandardOutput(name)) {
      OutputTarget target;
      Failure failure = FindOutputTarget(name, target);
      if (!failure) {
        failure = CheckNotAnInput(target, std::span(&line.input, 1));
      }
      if (failure) {
        Complain(command.program, *failure);
        return kRefused;
      }
      key = SameFileKey(target);
    }
    // One key is pushed for each name that passes, so keys[k] belongs to names[k], and only
    // earlier names are compared.
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k] != key) continue;
      Complain(command.program,
               key == "-" ? std::string("only one output can go to standard "
                                        "output")
                          : "the outputs " + names[k] + " and " + name +
                                " are the same file");
      return kRefused;
    }
    keys.push_back(key);
  }

  const std::string where = line.input == "-" ? "standard input" : line.input;
  auto refuse = [&](const Problem& problem) {
    std::string at = where;
    if (problem.line > 0) at += ":" + std::to_string(problem.line);
    Complain(command.program, at + ": " + problem.reason);
    return kRefused;
  };
  Problem problem;
  bool taken = true;
  const Failure read_failure =
      ReadInPieces(line.input, [&](std::string_view piece) {
        taken = command.reader->Take(piece, problem);
        return taken;
      });
  // Asked before read_failure, so a piece the reader refused is reported with the reader's own
  // problem and not as a failed read.
  if (!taken) return refuse(problem);
  if (read_failure) {
    Complain(command.program, *read_failure);
    return kRefused;
  }
  Outputs outputs;
  if (!command.reader->Finish(outputs, problem)) return refuse(problem);
  for (const std::string& warning : outputs.warnings) {
    Complain(command.program, "warning: " + warning);
  }

  // The main output goes first and the first failure stops the rest; files written before it stay
  // written.
  Failure failure = WriteFileAtomically(line.output, outputs.main);
  for (std::size_t k = 0; !failure && k < command.further_files.size(); ++k) {
    // A reader that gives fewer further texts than there are files leaves the remaining files
    // empty.
    failure = WriteFileAtomically(
        command.further_files[k],
        k < outputs.further.size() ? outputs.further[k] : std::string());
  }
  if (failure) {
    Complain(command.program, *failure);
    return kRefused;
  }
  return kSucceeded;
}

// The order of the handlers matters: bad_alloc and system_error both derive from std::exception,
// so the general handler would catch them if it came first.
int RunGuarded(std::string_view program, const std::function<int()>& body) {
  // The only exception handler of the commands.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    // A plain literal, so no string has to be built when memory has just run out.
    Complain(program, "out of memory");
  } catch (const std::system_error& error) {
    // What std::thread and the locks throw when the system refuses them.
    Complain(program, std::string("out of system resources: ") + error.what());
  } catch (const std::exception& error) {
    Complain(program, std::string("internal error: ") + error.what());
  } catch (...) {
    Complain(program, "internal error");
  }
  return kRefused;
}

}  // namespace peltrix::tools
