#ifndef PELTRIX_TOOLS_COMMON_PROBLEM_H_
#define PELTRIX_TOOLS_COMMON_PROBLEM_H_

#include <optional>
#include <string>

namespace peltrix::tools {

// What a step that may fail gives: std::nullopt when it succeeded, or the
// message to show the user.
using Failure = std::optional<std::string>;

// Why an input was refused, and where: `line` is 0 when the problem is not
// on one line.
struct Problem {
  int line = 0;
  std::string reason;
};

}  // namespace peltrix::tools

#endif  // PELTRIX_TOOLS_COMMON_PROBLEM_H_
