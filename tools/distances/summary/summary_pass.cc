#include "distances/summary/summary_pass.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "distances/pairs/pair_results.h"

namespace peltrix::dist {
namespace {

// A band of rows takes the kernel's tile of rows at once; the sequences
// of a band are counted a piece at a time, so the counts held stay small.
constexpr std::size_t kBandRows = 32;
constexpr std::size_t kPieceColumns = 4096;

// The pairs (i, j) with i in [row_begin, row_end) and j in
// [max(j_begin, i + 1), j_end).
struct Unit {
  std::size_t row_begin = 0;
  std::size_t row_end = 0;
  std::size_t j_begin = 0;
  std::size_t j_end = 0;
  std::uint64_t pairs = 0;
};

// `range` as units: whole rows in bands, and the part of a row where the
// range begins or ends inside one. Each row is in one unit at most.
std::vector<Unit> UnitsOf(std::size_t n, const PairRange& range) {
  std::vector<Unit> units;
  std::uint64_t k = range.begin;
  const std::uint64_t end = std::min(range.end, PairCount(n));
  while (k < end) {
    const PairIndex at = PairAt(n, k);
    const auto i = static_cast<std::size_t>(at.i);
    const std::uint64_t next_row = PairsBeforeRow(n, at.i + 1);
    if (at.j != at.i + 1 || next_row > end) {
      const std::uint64_t stop = std::min(end, next_row);
      const auto j = static_cast<std::size_t>(at.j);
      units.push_back(
          {i, i + 1, j, j + static_cast<std::size_t>(stop - k), stop - k});
      k = stop;
      continue;
    }
    std::size_t row_end = i + 1;
    while (row_end < i + kBandRows && row_end + 1 < n &&
           PairsBeforeRow(n, row_end + 1) <= end) {
      ++row_end;
    }
    const std::uint64_t stop = PairsBeforeRow(n, row_end);
    units.push_back({i, row_end, 0, n, stop - k});
    k = stop;
  }
  return units;
}

// The status and K of the pairs' counts, as MakePairResult gives them,
// kept for the counts met last: K depends on the counts alone, and a
// library of sequences of one length meets the same counts again and
// again, while working K out takes two extended logarithms.
class DistanceMemo {
 public:
  explicit DistanceMemo(std::uint64_t min_sites)
      : min_sites_(min_sites), entries_(kEntries) {}

  // K of a pair of status ok; else the status, in `status`.
  double Distance(const SiteCounts& counts, PairStatus& status) {
    if (counts.sites >= kFieldLimit) return Work(counts, status);
    const std::uint64_t key = kValid | counts.sites |
                              counts.transitions << kFieldBits |
                              counts.transversions << (2 * kFieldBits);
    Entry& entry = entries_[(key * 0x9e3779b97f4a7c15u) >> (64 - kIndexBits)];
    if (entry.key != key) {
      entry.key = key;
      entry.k = Work(counts, status);
      // A K of status ok is never below 0: the other statuses below it.
      if (status != PairStatus::kOk) entry.k = -1 - static_cast<int>(status);
      return entry.k;
    }
    status = entry.k >= 0
                 ? PairStatus::kOk
                 : static_cast<PairStatus>(-1 - static_cast<int>(entry.k));
    return entry.k;
  }

 private:
  static constexpr unsigned kIndexBits = 15;
  static constexpr std::size_t kEntries = std::size_t{1} << kIndexBits;
  static constexpr unsigned kFieldBits = 21;
  // Transitions and transversions never exceed the sites.
  static constexpr std::uint64_t kFieldLimit = std::uint64_t{1} << kFieldBits;
  static constexpr std::uint64_t kValid = std::uint64_t{1} << 63;

  struct Entry {
    std::uint64_t key = 0;
    double k = 0;
  };

  double Work(const SiteCounts& counts, PairStatus& status) const {
    const PairResult result =
        MakePairResult(0, 1, counts, min_sites_,
                       FigureChoice{.all = false, .all_up_to = std::nullopt});
    status = result.status;
    return result.estimate.K;
  }

  std::uint64_t min_sites_;
  std::vector<Entry> entries_;
};

std::size_t LeftOutKind(PairStatus status) {
  switch (status) {
    case PairStatus::kSaturated:
      return kSaturatedPairs;
    case PairStatus::kNoSites:
      return kNoSitePairs;
    case PairStatus::kFewSites:
    case PairStatus::kOk:
      break;
  }
  return kFewSitePairs;
}

// What one thread keeps. The sums within groups go straight to the
// shared state: each row is in one unit, counted by one thread.
struct Worker {
  Worker(std::size_t n, const SummaryRules& rules)
      : part(EmptySummary(n, rules.cluster_threshold.has_value())),
        memo(rules.min_sites) {
    // Kept in the shared state instead.
    std::vector<FixedSum>().swap(part.within_sums);
    std::vector<std::uint64_t>().swap(part.within_pairs);
  }

  SummaryState part;
  DistanceMemo memo;
  std::vector<SiteCounts> counts;
};

void SummarizeUnit(const PairCounter& counter, const SummaryRules& rules,
                   const Unit& unit, Worker& worker, SummaryState& shared) {
  SummaryState& part = worker.part;
  const bool linking = rules.cluster_threshold.has_value();
  const double threshold = rules.cluster_threshold.value_or(0);
  const std::span<const std::uint32_t> group_of = rules.group_of;
  const std::uint64_t one_in = rules.draw_one_in != 0
                                   ? rules.draw_one_in
                                   : DrawOneIn(PairCount(counter.sequences()));
  const ClearPairs clear(rules.min_sites);
  const std::size_t rows = unit.row_end - unit.row_begin;
  worker.counts.resize(rows * kPieceColumns);
  for (std::size_t c0 = std::max(unit.j_begin, unit.row_begin + 1);
       c0 < unit.j_end; c0 += kPieceColumns) {
    const std::size_t c1 = std::min(unit.j_end, c0 + kPieceColumns);
    const std::size_t width = c1 - c0;
    counter.CountBlock(unit.row_begin, unit.row_end, c0, c1, worker.counts);
    for (std::size_t i = unit.row_begin; i < unit.row_end; ++i) {
      const std::size_t j_first = std::max(c0, i + 1);
      if (j_first >= c1) continue;
      const auto row = static_cast<std::uint32_t>(i);
      const std::uint32_t group = group_of[i];
      SequenceExtremes own = part.extremes[i];
      FixedSum sum;
      std::uint64_t within = 0;
      const SiteCounts* const counts =
          worker.counts.data() + (i - unit.row_begin) * width;
      for (std::size_t j = j_first; j < c1; ++j) {
        const SiteCounts& pair = counts[j - c0];
        const auto other = static_cast<std::uint32_t>(j);
        const bool same = group_of[j] == group;
        const bool drawn = !same && Drawn(row, other, one_in);
        if (!same && !drawn && clear.Holds(pair)) {
          // Only a pair that may be nearer than one of the two knows, or
          // within the threshold, needs its K.
          const double least = clear.Least(pair);
          if (least > own.other_k && least > part.extremes[j].other_k &&
              !(linking && least <= threshold)) {
            ++part.between_pairs;
            continue;
          }
        }
        PairStatus status = PairStatus::kOk;
        const double k = worker.memo.Distance(pair, status);
        if (status != PairStatus::kOk) {
          ++part.left_out[LeftOutKind(status)];
          continue;
        }
        if (same) {
          ++part.within_bins[FineBin(k)];
          sum += FixedDistance(k);
          ++within;
        } else {
          ++part.between_pairs;
          if (drawn) ++part.between_bins[FineBin(k)];
        }
        TakePair(own, other, k, same, pair);
        TakePair(part.extremes[j], row, k, same, pair);
        if (linking && k <= threshold) LinkClusters(part.links, row, other);
      }
      part.extremes[i] = own;
      shared.within_sums[i] += sum;
      shared.within_pairs[i] += within;
    }
  }
}

}  // namespace

void SummarizePairs(const PairCounter& counter, const SummaryRules& rules,
                    const PairRange& range, unsigned threads,
                    SummaryState& state,
                    const std::function<void(std::uint64_t)>& progress) {
  const std::size_t n = counter.sequences();
  const std::vector<Unit> units = UnitsOf(n, range);
  // No more threads than units.
  threads = std::max(
      1u, static_cast<unsigned>(std::min<std::size_t>(units.size(), threads)));
  std::vector<Worker> workers;
  workers.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(n, rules);

  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> done{0};
  const auto work = [&](unsigned t) {
    for (;;) {
      const std::size_t u = next.fetch_add(1, std::memory_order_relaxed);
      if (u >= units.size()) return;
      SummarizeUnit(counter, rules, units[u], workers[t], state);
      const std::uint64_t so_far =
          done.fetch_add(units[u].pairs, std::memory_order_relaxed) +
          units[u].pairs;
      if (t == 0) progress(so_far);
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work, t);
  work(0);
  for (std::thread& helper : helpers) helper.join();

  // Every combination is exact and order-free; the workers' order is fixed
  // anyway.
  for (const Worker& worker : workers) CombineSummaries(state, worker.part);
  progress(done.load());
}

}  // namespace peltrix::dist
