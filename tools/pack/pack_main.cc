/*
 * Drops the program name from the arguments, parses them and runs the packer, all inside
 * RunGuarded, whose result becomes the exit status of the process.
 */
#include <string>
#include <string_view>
#include <vector>

#include "common/command.h"
#include "pack/pack_command.h"

int main(int argc, char** argv) {
  return peltrix::tools::RunGuarded("peltrix-pack", [argc, argv] {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    peltrix::pack::PackArguments arguments;
    std::string error;
    if (!peltrix::pack::ParsePackArguments(args, arguments, error))
      return peltrix::tools::RefuseCommandLine("peltrix-pack", error);
    return peltrix::pack::RunPack(arguments);
  });
}
