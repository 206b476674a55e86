#ifndef PELTRIX_TOOLS_DISTANCES_SUMMARY_GROUP_TABLE_H_
#define PELTRIX_TOOLS_DISTANCES_SUMMARY_GROUP_TABLE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/problem.h"

// The groups of a summary (a library's species, say): the table that gives
// each sequence its group.
namespace peltrix::dist {

struct Groups {
  // The groups in the order of their first sequence.
  std::vector<std::string> names;
  // The group of each sequence, an index into `names`.
  std::vector<std::uint32_t> of;

  friend bool operator==(const Groups&, const Groups&) = default;
};

// Reads the groups table `text` for the sequences `names` (distinct). The
// table has two columns, a sequence's name and its group, separated by a
// tab; lines end with LF or CR LF; blank lines are passed over; the first
// line is a header when its first column names no sequence. Lines for
// names that are no sequence's are allowed. Gives std::nullopt with
// `groups` filled, or the message, which begins with `shown` (the table's
// name) and, for a fault on a line, its number ("groups.tsv:4: ..."): a
// line without the tab or with a further one, an empty name or group, a
// name on a second line, a sequence without a line.
tools::Failure ReadGroups(std::string_view text, std::string_view shown,
                          std::span<const std::string> names, Groups& groups);

// The first two sequences of `names` of the same name, numbered from 1 and
// named in the message; std::nullopt when every name is different.
tools::Failure RepeatedName(std::span<const std::string> names);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_SUMMARY_GROUP_TABLE_H_
