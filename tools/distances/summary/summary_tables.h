#ifndef PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_TABLES_H_
#define PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_TABLES_H_

#include <optional>
#include <span>
#include <string>

#include "distances/summary/group_table.h"
#include "distances/summary/summary_state.h"

// The tables of a summary, made from its state once every pair is in:
// tab-separated, a header line, lines ending with LF, numbers as the
// shortest text that reads back as the same double, NA where a figure does
// not exist.
namespace peltrix::dist {

struct SummaryTables {
  std::string nearest;  // a line per sequence
  std::string groups;   // a line per group
  // With a threshold: a line per sequence, and a line per cluster and
  // group it holds.
  std::string clusters;
  std::string cluster_groups;
};

// The tables of `state` (every pair of `names` taken in, its links
// flattened) for the sequences `names` in `groups`; the cluster tables and
// columns only with `threshold`.
SummaryTables MakeSummaryTables(std::span<const std::string> names,
                                const Groups& groups, const SummaryState& state,
                                const std::optional<double>& threshold);

// The line on the pairs left out of the figures ("12 pairs left out of the
// summary: 2 saturated, 10 no_sites"); empty when there are none.
std::string LeftOutLine(const SummaryState& state);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_SUMMARY_SUMMARY_TABLES_H_
