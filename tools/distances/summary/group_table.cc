/*
 * Matches the lines of a two-column text table to the sequences of an alignment and numbers the
 * groups found. ReadGroups looks names up in a hash table, collects a group for each sequence
 * while it reads the lines, and only then checks for gaps and gives out the numbers. RepeatedName
 * is the check to make beforehand, as the lookup keeps one sequence for each name. The hash tables
 * hold views into the caller's strings, so `names` and `text` must stay unchanged during a call;
 * what goes into the result is copied.
 */
#include "distances/summary/group_table.h"

#include <cstddef>
#include <unordered_map>

#include "common/problem.h"

namespace peltrix::dist {
namespace {

// A filler for the freshly sized Groups::of; the loop that follows overwrites each entry, so a
// filled result does not contain it.
constexpr std::uint32_t kNoGroup = 0xffffffffu;

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// `s` counts from 0, the message from 1.
std::string Sequence(std::size_t s, std::string_view name) {
  return "sequence " + std::to_string(s + 1) + " (" + Quoted(name) + ")";
}

}  // namespace

tools::Failure RepeatedName(std::span<const std::string> names) {
  std::unordered_map<std::string_view, std::size_t> first;
  first.reserve(names.size());
  for (std::size_t s = 0; s < names.size(); ++s) {
    // emplace leaves an existing entry alone, so `at` still points to the earlier sequence: for
    // the names a, b, a the message speaks of sequences 1 and 3.
    const auto [at, inserted] = first.emplace(names[s], s);
    if (!inserted) {
      return Sequence(at->second, names[s]) + " and sequence " +
             std::to_string(s + 1) +
             " have the same name: a groups table cannot tell them apart";
    }
  }
  return std::nullopt;
}

tools::Failure ReadGroups(std::string_view text, std::string_view shown,
                          std::span<const std::string> names, Groups& groups) {
  // Cleared first and filled only after the last check, so a caller that gets a message has empty
  // groups.
  groups = Groups{};
  std::unordered_map<std::string_view, std::size_t> sequence_of;
  sequence_of.reserve(names.size());
  for (std::size_t s = 0; s < names.size(); ++s)
    sequence_of.emplace(names[s], s);

  // Each sequence's group as the table gives it, and the line of every
  // name read.
  std::vector<std::string_view> group_text(names.size());
  std::unordered_map<std::string_view, std::size_t> line_of;
  const auto fault = [&](std::size_t line, const std::string& what) {
    return std::string(shown) + ":" + std::to_string(line) + ": " + what;
  };
  std::size_t line = 0;
  bool first = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may lack its LF.
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(at, end - at);
    at = end + 1;
    // Counted before blank lines are skipped, so that the number in a message is the line's number
    // in the table.
    ++line;
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    if (row.empty()) continue;
    const std::size_t tab = row.find('\t');
    const std::string_view name = row.substr(0, tab);
    // Decided before the columns are checked, so a header may have any number of them. Only the
    // first line that is not blank can be one.
    const bool header = first && !sequence_of.contains(name);
    first = false;
    if (header) continue;
    if (tab == std::string_view::npos) {
      return fault(line,
                   "needs two columns, a name and a group, separated by a tab");
    }
    const std::string_view group = row.substr(tab + 1);
    if (group.find('\t') != std::string_view::npos) {
      return fault(line, "has more than two columns (a name and a group)");
    }
    if (name.empty()) return fault(line, "the name is empty");
    if (group.empty()) {
      return fault(line, "the group of " + Quoted(name) + " is empty");
    }
    // Names that belong to no sequence are recorded too, so listing one of them twice is also
    // refused.
    const auto [seen, inserted] = line_of.emplace(name, line);
    if (!inserted) {
      return fault(line, Quoted(name) + " is listed again (first on line " +
                             std::to_string(seen->second) + ")");
    }
    if (const auto sequence = sequence_of.find(name);
        sequence != sequence_of.end()) {
      group_text[sequence->second] = group;
    }
  }

  std::size_t missing = 0;
  std::size_t first_missing = 0;
  for (std::size_t s = 0; s < names.size(); ++s) {
    // An empty view can only mean that no line was read for the sequence, because an empty group
    // was refused above.
    if (group_text[s].empty() && missing++ == 0) first_missing = s;
  }
  if (missing > 0) {
    std::string message = std::string(shown) + ": no line for " +
                          Sequence(first_missing, names[first_missing]);
    if (missing > 1) {
      message += " nor for " + std::to_string(missing - 1) + " more " +
                 (missing == 2 ? "sequence" : "sequences");
    }
    return message + ": every sequence needs its group";
  }

  std::unordered_map<std::string_view, std::uint32_t> index_of;
  groups.of.assign(names.size(), kNoGroup);
  for (std::size_t s = 0; s < names.size(); ++s) {
    // The size of groups.names is the index the next new group will have. Sequences of the groups
    // B, A, B give the names B, A and the indices 0, 1, 0.
    const auto [known, inserted] = index_of.emplace(
        group_text[s], static_cast<std::uint32_t>(groups.names.size()));
    if (inserted) groups.names.emplace_back(group_text[s]);
    groups.of[s] = known->second;
  }
  return std::nullopt;
}

}  // namespace peltrix::dist
