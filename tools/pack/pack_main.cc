#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pack_command.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  peltrix::pack::PackArguments arguments;
  std::string error;
  if (!peltrix::pack::ParsePackArguments(args, arguments, error)) {
    (void)std::fprintf(stderr,
                       "peltrix-pack: %s\nTry 'peltrix-pack --help' for more "
                       "information.\n",
                       error.c_str());
    return peltrix::pack::kPackUsage;
  }
  return peltrix::pack::RunPack(arguments);
}
