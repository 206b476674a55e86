#ifndef PELTRIX_ANALYSIS_SITE_COUNT_H_
#define PELTRIX_ANALYSIS_SITE_COUNT_H_

#include <span>

#include "store/program.h"

namespace peltrix::analysis {

// Counts positions `begin` to `last` (numbered from 1, inclusive) of the
// base codes `a` and `b` of one pair: compared sites, transitions,
// transversions and the closed gap runs, whose lengths replace the contents
// of `runs`. A `begin` below 1 counts as 1 and positions beyond either span
// are not read. Sets every field of `counts`, the double copies included.
// Allocates nothing while `runs` has the capacity for the pair.
void CountPair(std::span<const unsigned char> a,
               std::span<const unsigned char> b, int begin, int last,
               store::PairCounts& counts, store::GapRunList& runs);

// The same counts taken one position at a time; gives exactly the results
// of CountPair.
void CountPairBySite(std::span<const unsigned char> a,
                     std::span<const unsigned char> b, int begin, int last,
                     store::PairCounts& counts, store::GapRunList& runs);

}  // namespace peltrix::analysis

#endif  // PELTRIX_ANALYSIS_SITE_COUNT_H_
