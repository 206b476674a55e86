#ifndef PELTRIX_TOOLS_COMMON_PROBLEM_H_
#define PELTRIX_TOOLS_COMMON_PROBLEM_H_

#include <string>

namespace peltrix::tools {

// Why an input was refused, and where: `line` is 0 when the problem is not
// on one line.
struct Problem {
  int line = 0;
  std::string reason;
};

}  // namespace peltrix::tools

#endif  // PELTRIX_TOOLS_COMMON_PROBLEM_H_
