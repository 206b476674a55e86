/*
 * Entry point of peltrix-phylip: parses the arguments after the program name, then reports a
 * refused command line or runs the command, all inside tools::RunGuarded.
 */
#include <string>
#include <string_view>
#include <vector>

#include "common/command.h"
#include "phylip/phylip_command.h"

int main(int argc, char** argv) {
  return peltrix::tools::RunGuarded("peltrix-phylip", [argc, argv] {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    peltrix::phylip::PhylipArguments arguments;
    std::string error;
    if (!peltrix::phylip::ParsePhylipArguments(args, arguments, error))
      return peltrix::tools::RefuseCommandLine("peltrix-phylip", error);
    return peltrix::phylip::RunPhylip(arguments);
  });
}
