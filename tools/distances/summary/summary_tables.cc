/*
 * Turns a finished SummaryState into the text of its tab-separated tables and a line on the pairs
 * left out. MakeSummaryTables writes the nearest table from the extremes of each sequence, then
 * GroupTable folds those extremes and the sums within groups into a line per group. With a
 * threshold, ClusterNumbers first makes cluster numbers of the links, which the group and cluster
 * tables share. The links must be flattened before, and the state, names and groups must index the
 * same sequences. Cells are appended with a tab after each, and EndLine turns the last tab into
 * the line end.
 */
#include "distances/summary/summary_tables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "distances/formats/dist_formats.h"
#include "distances/formats/number_text.h"
#include "distances/pairs/pair_results.h"

namespace peltrix::dist {
namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// Leaves a tab after the text, which the next cell follows or EndLine overwrites; EndLine
// therefore needs a cell written before it on the line.
void Field(std::string& out, std::string_view text) {
  out += text;
  out += '\t';
}

void Count(std::string& out, std::uint64_t value) {
  Field(out, std::to_string(value));
}

void Real(std::string& out, double value) {
  AppendShortest(out, value);
  out += '\t';
}

// Ends the line in place of the last tab.
void EndLine(std::string& out) { out.back() = '\n'; }

// A sequence's name, or NA for none.
std::string_view NameOf(std::span<const std::string> names, std::uint32_t s) {
  return s == kNoSequence ? std::string_view("NA") : std::string_view(names[s]);
}

// An extreme that no pair has set is still infinite. Left so, a group of several sequences without
// pairs to other groups would get an infinite gap and the status gap instead of NA.
double KOf(std::uint32_t s, double k) {
  return s == kNoSequence ? kNotANumber : k;
}

void NearestTable(std::span<const std::string> names, const Groups& groups,
                  const SummaryState& state, std::string& out) {
  out +=
      "name\tgroup\tnearest\tnearest_group\tK\tse_K\tsites\tsame_group\t"
      "nearest_other\tK_other\tfarthest_own\tK_farthest\n";
  for (std::size_t s = 0; s < names.size(); ++s) {
    const SequenceExtremes& e = state.extremes[s];
    Field(out, names[s]);
    Field(out, groups.names[groups.of[s]]);
    Field(out, NameOf(names, e.nearest));
    // Five cells, nearest_group to same_group, so that the later columns keep their place.
    if (e.nearest == kNoSequence) {
      out += "NA\tNA\tNA\tNA\tNA\t";
    } else {
      Field(out, groups.names[groups.of[e.nearest]]);
      // Its standard error from its counts, as a whole run writes it.
      const PairResult pair =
          MakePairResult(0, 1, e.nearest_counts, 0, FigureChoice{});
      Real(out, pair.estimate.K);
      Real(out, static_cast<double>(pair.estimate.ErrorK));
      Count(out, e.nearest_counts.sites);
      Field(out, groups.of[e.nearest] == groups.of[s] ? "yes" : "no");
    }
    Field(out, NameOf(names, e.other));
    Real(out, KOf(e.other, e.other_k));
    Field(out, NameOf(names, e.farthest));
    Real(out, KOf(e.farthest, e.farthest_k));
    EndLine(out);
  }
}

// The clusters numbered from 1 in the order of their first sequence, and
// the number of each sequence's cluster.
std::vector<std::uint32_t> ClusterNumbers(const SummaryState& state,
                                          std::uint32_t& clusters) {
  const std::size_t n = state.links.size();
  std::vector<std::uint32_t> number(n);
  clusters = 0;
  // With links 0, 0, 2, 0, 2 the numbers are 1, 1, 2, 1, 2 and clusters ends at 2.
  for (std::size_t s = 0; s < n; ++s) {
    // Flattened: a sequence points at its cluster's first sequence, which
    // comes first.
    number[s] = state.links[s] == s ? ++clusters : number[state.links[s]];
  }
  return number;
}

// Only one end of each extreme pair is kept; GroupTable reads the other end from the extremes of
// that sequence.
struct GroupFigures {
  std::uint64_t size = 0;
  std::uint32_t widest = kNoSequence;  // its pair with its farthest
  double widest_k = -std::numeric_limits<double>::infinity();
  std::uint32_t closest = kNoSequence;  // its pair with its nearest other
  double closest_k = std::numeric_limits<double>::infinity();
  FixedSum sum;
  std::uint64_t pairs = 0;
};

// A group of one has no pair within, so its gap is NaN as well and the size must be tested first.
// A gap of exactly 0 counts as overlap.
std::string_view GapStatus(const GroupFigures& group, double gap) {
  if (group.size == 1) return "singleton";
  if (std::isnan(gap)) return "NA";
  return gap > 0 ? "gap" : "overlap";
}

// Every sequence is folded into its group first, then a line is written per group. A null
// cluster_of leaves out the last two columns, in the header and in the lines alike.
void GroupTable(std::span<const std::string> names, const Groups& groups,
                const SummaryState& state,
                const std::vector<std::uint32_t>* cluster_of,
                std::string& out) {
  std::vector<GroupFigures> figures(groups.names.size());
  for (std::size_t s = 0; s < names.size(); ++s) {
    const SequenceExtremes& e = state.extremes[s];
    GroupFigures& group = figures[groups.of[s]];
    ++group.size;
    const auto self = static_cast<std::uint32_t>(s);
    // Sequences in increasing order: a tie stays with the first.
    if (e.farthest != kNoSequence &&
        Farther(e.farthest_k, self, group.widest_k, group.widest)) {
      group.widest_k = e.farthest_k;
      group.widest = self;
    }
    if (e.other != kNoSequence &&
        Nearer(e.other_k, self, group.closest_k, group.closest)) {
      group.closest_k = e.other_k;
      group.closest = self;
    }
    // A sequence's sum covers only its pairs with later sequences of the group, so a pair within
    // the group enters once.
    group.sum += state.within_sums[s];
    group.pairs += state.within_pairs[s];
  }
  // The clusters of each group, in increasing order.
  std::vector<std::vector<std::uint32_t>> clusters_of;
  if (cluster_of != nullptr) {
    clusters_of.resize(groups.names.size());
    for (std::size_t s = 0; s < names.size(); ++s) {
      clusters_of[groups.of[s]].push_back((*cluster_of)[s]);
    }
    // unique drops only equal neighbours, so the sort comes first: 3, 1, 3 becomes 1, 3.
    for (std::vector<std::uint32_t>& list : clusters_of) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
  }

  out +=
      "group\tsize\tmax_within\tmax_within_a\tmax_within_b\tmean_within\t"
      "min_between\tmin_between_a\tmin_between_b\tmin_between_group\tgap\t"
      "status";
  out += cluster_of != nullptr ? "\tclusters\tcluster_list\n" : "\n";
  for (std::size_t g = 0; g < groups.names.size(); ++g) {
    const GroupFigures& group = figures[g];
    Field(out, groups.names[g]);
    Count(out, group.size);
    const double widest = KOf(group.widest, group.widest_k);
    Real(out, widest);
    Field(out, NameOf(names, group.widest));
    // The test keeps kNoSequence from being used as an index into extremes.
    Field(out, NameOf(names, group.widest == kNoSequence
                                 ? kNoSequence
                                 : state.extremes[group.widest].farthest));
    // FixedMean divides by the count, which is 0 for a group without pairs of status ok.
    Real(out,
         group.pairs == 0 ? kNotANumber : FixedMean(group.sum, group.pairs));
    const double closest = KOf(group.closest, group.closest_k);
    Real(out, closest);
    Field(out, NameOf(names, group.closest));
    const std::uint32_t other = group.closest == kNoSequence
                                    ? kNoSequence
                                    : state.extremes[group.closest].other;
    Field(out, NameOf(names, other));
    Field(out, other == kNoSequence
                   ? std::string_view("NA")
                   : std::string_view(groups.names[groups.of[other]]));
    const double gap = closest - widest;  // NA when either is
    Real(out, gap);
    Field(out, GapStatus(group, gap));
    if (cluster_of != nullptr) {
      Count(out, clusters_of[g].size());
      std::string list;
      for (const std::uint32_t cluster : clusters_of[g]) {
        if (!list.empty()) list += ',';
        list += std::to_string(cluster);
      }
      Field(out, list);
    }
    EndLine(out);
  }
}

void ClusterTables(std::span<const std::string> names, const Groups& groups,
                   const std::vector<std::uint32_t>& cluster_of,
                   std::uint32_t clusters, SummaryTables& tables) {
  std::string& out = tables.clusters;
  out += "name\tgroup\tcluster\n";
  for (std::size_t s = 0; s < names.size(); ++s) {
    Field(out, names[s]);
    Field(out, groups.names[groups.of[s]]);
    Count(out, cluster_of[s]);
    EndLine(out);
  }

  // (cluster, group) of every sequence, sorted: the groups of each cluster
  // in the order of the groups, with their sequences counted.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> members(names.size());
  for (std::size_t s = 0; s < names.size(); ++s) {
    members[s] = {cluster_of[s], groups.of[s]};
  }
  std::sort(members.begin(), members.end());
  // Cluster numbers start at 1, so slot 0 stays unused; the size_t 1 widens the sum before it
  // could wrap in 32 bits.
  std::vector<std::uint64_t> size(clusters + std::size_t{1});
  std::vector<std::uint64_t> joined(clusters + std::size_t{1});
  // size counts every member, joined only the first of each run of equal pairs. Members (1,0),
  // (1,0), (1,2), (2,0) give cluster 1 a size of 3 and 2 groups.
  for (std::size_t k = 0; k < members.size(); ++k) {
    ++size[members[k].first];
    if (k == 0 || members[k] != members[k - 1]) ++joined[members[k].first];
  }
  std::string& list = tables.cluster_groups;
  list += "cluster\tsize\tgroups\tgroup\tsequences\n";
  // Each round writes one run of equal pairs and moves k to its end; the run holds at least
  // members[k] itself, so the loop advances.
  for (std::size_t k = 0; k < members.size();) {
    std::size_t end = k;
    while (end < members.size() && members[end] == members[k]) ++end;
    const std::uint32_t cluster = members[k].first;
    Count(list, cluster);
    Count(list, size[cluster]);
    Count(list, joined[cluster]);
    Field(list, groups.names[members[k].second]);
    Count(list, end - k);
    EndLine(list);
    k = end;
  }
}

}  // namespace

// A threshold needs a state made with links, one per sequence, because cluster_of is then read for
// each name. Without one the two cluster tables stay empty strings.
SummaryTables MakeSummaryTables(std::span<const std::string> names,
                                const Groups& groups, const SummaryState& state,
                                const std::optional<double>& threshold) {
  SummaryTables tables;
  NearestTable(names, groups, state, tables.nearest);
  if (!threshold) {
    GroupTable(names, groups, state, nullptr, tables.groups);
    return tables;
  }
  std::uint32_t clusters = 0;
  const std::vector<std::uint32_t> cluster_of = ClusterNumbers(state, clusters);
  GroupTable(names, groups, state, &cluster_of, tables.groups);
  ClusterTables(names, groups, cluster_of, clusters, tables);
  return tables;
}

std::string LeftOutLine(const SummaryState& state) {
  static constexpr std::pair<LeftOut, PairStatus> kKinds[] = {
      {kSaturatedPairs, PairStatus::kSaturated},
      {kNoSitePairs, PairStatus::kNoSites},
      {kFewSitePairs, PairStatus::kFewSites}};
  std::uint64_t total = 0;
  std::string kinds;
  for (const auto& [kind, status] : kKinds) {
    const std::uint64_t count = state.left_out[kind];
    // A kind without pairs is not named, so the separator goes by the text written so far, not by
    // the position in kKinds.
    if (count == 0) continue;
    total += count;
    if (!kinds.empty()) kinds += ", ";
    kinds += std::to_string(count) + " " + std::string(StatusName(status));
  }
  if (total == 0) return "";
  return std::to_string(total) + (total == 1 ? " pair" : " pairs") +
         " left out of the summary: " + kinds;
}

}  // namespace peltrix::dist
