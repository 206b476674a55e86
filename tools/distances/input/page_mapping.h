#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_PAGE_MAPPING_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_PAGE_MAPPING_H_

#include <span>
#include <utility>

#include "distances/input/thread_team.h"

namespace peltrix::dist {

// Asks for the memory in `stretches` (begin, end) to be mapped in pages of
// 2 MiB where the system lends them on request (transparent huge pages
// with madvise), for the whole such pages inside: a large buffer then
// takes a fault for each 2 MiB when it is first written instead of one
// for each 4 KiB, and reading it misses the processor's cache of
// addresses far less often.
void AskForLargePages(
    std::span<const std::pair<const void*, const void*>> stretches);

// Has the pages of the memory in `stretches` (begin, end) mapped at once,
// in large pages where it can (AskForLargePages), each thread of `team`
// on stretches of 2 MiB of its own, so that the threads that write there
// next do not wait on one another for their pages. The memory is left as
// it is.
void MapAhead(std::span<const std::pair<const void*, const void*>> stretches,
              ThreadTeam& team);

// Gives the pages wholly inside `stretches` back to the system, each thread
// of `team` its own parts, for memory about to be freed whose contents are
// no longer needed: one thread alone takes about as long to free a large
// buffer as all of them took to fill it.
void GiveBack(std::span<const std::pair<const void*, const void*>> stretches,
              ThreadTeam& team);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_PAGE_MAPPING_H_
