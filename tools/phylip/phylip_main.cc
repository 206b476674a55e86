#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "phylip_command.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  peltrix::phylip::PhylipArguments arguments;
  std::string error;
  if (!peltrix::phylip::ParsePhylipArguments(args, arguments, error)) {
    (void)std::fprintf(
        stderr,
        "peltrix-phylip: %s\nTry 'peltrix-phylip --help' for more "
        "information.\n",
        error.c_str());
    return peltrix::phylip::kPhylipUsage;
  }
  return peltrix::phylip::RunPhylip(arguments);
}
