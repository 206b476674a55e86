#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/command.h"
#include "distances/command/dist_command.h"
#include "distances/command/dist_options.h"
#include "distances/command/shard_run.h"
#include "distances/summary/summary_command.h"

int main(int argc, char** argv) {
#if defined(M_MMAP_THRESHOLD)
  // The text of a block of pairs is made on one thread and freed on
  // another: a fixed threshold keeps such large buffers mapped on their own,
  // so that freeing them gives the memory back instead of leaving it in
  // the arenas of the threads.
  (void)mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  return peltrix::tools::RunGuarded("peltrix-dist", [argc, argv] {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "summary") {
      return peltrix::dist::RunSummary(std::span(args).subspan(1));
    }
    if (!args.empty() && args.front() == "merge") {
      if (peltrix::dist::NamesPartialSummary(std::span(args).subspan(1)))
        return peltrix::dist::RunSummaryMerge(std::span(args).subspan(1));
      return peltrix::dist::RunMerge(std::span(args).subspan(1));
    }
    peltrix::dist::DistOptions options;
    std::string error;
    if (!peltrix::dist::ParseDistArguments(args, options, error))
      return peltrix::tools::RefuseCommandLine("peltrix-dist", error);
    if (options.version && !options.help) {
      return peltrix::tools::AnswerVersion("peltrix-dist");
    }
    if (!options.shard.empty() && !options.help) {
      return peltrix::dist::RunShard(options);
    }
    return peltrix::dist::RunDist(options);
  });
}
