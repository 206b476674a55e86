#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "dist_command.h"
#include "dist_options.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  peltrix::dist::DistOptions options;
  std::string error;
  if (!peltrix::dist::ParseDistArguments(args, options, error))
    return peltrix::tools::RefuseCommandLine("peltrix-dist", error);
  return peltrix::dist::RunDist(options);
}
