/*
 * Sends the command line to a merge, a shard run or a whole run and returns its result as the exit
 * status.
 */
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "dist_command.h"
#include "dist_options.h"
#include "shard_run.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "merge") {
    return peltrix::dist::RunMerge(std::span(args).subspan(1));
  }
  peltrix::dist::DistOptions options;
  std::string error;
  if (!peltrix::dist::ParseDistArguments(args, options, error))
    return peltrix::tools::RefuseCommandLine("peltrix-dist", error);
  // Help wins over a shard, so RunDist gets that case as well.
  if (!options.shard.empty() && !options.help) {
    return peltrix::dist::RunShard(options);
  }
  return peltrix::dist::RunDist(options);
}
