#include "distances/summary/summary_state.h"

#include <cmath>

namespace peltrix::dist {

void CombineExtremes(SequenceExtremes& into, const SequenceExtremes& from) {
  if (Nearer(from.nearest_k, from.nearest, into.nearest_k, into.nearest)) {
    into.nearest_k = from.nearest_k;
    into.nearest = from.nearest;
    into.nearest_counts = from.nearest_counts;
  }
  if (Nearer(from.other_k, from.other, into.other_k, into.other)) {
    into.other_k = from.other_k;
    into.other = from.other;
  }
  if (Farther(from.farthest_k, from.farthest, into.farthest_k, into.farthest)) {
    into.farthest_k = from.farthest_k;
    into.farthest = from.farthest;
  }
}

FixedSum FixedDistance(double k) {
  if (!(k > 0)) return {};  // the K of a pair is never below 0
  // k = mantissa * 2^(exponent - 53) with a whole 53-bit mantissa, so
  // k * 2^64 is the mantissa shifted by exponent + 11, rounded half up
  // when the shift is to the right.
  int exponent = 0;
  const double fraction = std::frexp(k, &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int shift = exponent + 11;
  if (shift >= 64) return {0, mantissa << (shift - 64)};
  if (shift > 0) return {mantissa << shift, mantissa >> (64 - shift)};
  if (shift == 0) return {mantissa, 0};
  if (shift <= -54) return {};  // below half a unit
  return {(mantissa + (std::uint64_t{1} << (-shift - 1))) >> -shift, 0};
}

double FixedMean(const FixedSum& sum, std::uint64_t count) {
  // The whole distances and the units, each exact in extended precision.
  const long double value = static_cast<long double>(sum.high) +
                            std::ldexp(static_cast<long double>(sum.low), -64);
  return static_cast<double>(value / static_cast<long double>(count));
}

std::uint64_t DrawOneIn(std::uint64_t pairs) {
  std::uint64_t one_in = 1;
  while (pairs / one_in > kMostDrawn) one_in *= 2;
  return one_in;
}

SummaryState EmptySummary(std::size_t n, bool clusters) {
  SummaryState state;
  state.extremes.resize(n);
  state.within_sums.resize(n);
  state.within_pairs.resize(n);
  if (clusters) {
    state.links.resize(n);
    for (std::size_t s = 0; s < n; ++s) {
      state.links[s] = static_cast<std::uint32_t>(s);
    }
  }
  state.within_bins.resize(kFineBins);
  state.between_bins.resize(kFineBins);
  return state;
}

std::uint32_t ClusterRoot(std::vector<std::uint32_t>& links, std::uint32_t s) {
  while (links[s] != s) {
    links[s] = links[links[s]];
    s = links[s];
  }
  return s;
}

void LinkClusters(std::vector<std::uint32_t>& links, std::uint32_t a,
                  std::uint32_t b) {
  a = ClusterRoot(links, a);
  b = ClusterRoot(links, b);
  if (a < b) {
    links[b] = a;
  } else if (b < a) {
    links[a] = b;
  }
}

void FlattenClusters(std::vector<std::uint32_t>& links) {
  // A link points to a lower index, so the roots of the lower sequences
  // are final when a sequence is reached.
  for (std::size_t s = 0; s < links.size(); ++s) {
    links[s] = links[links[s]];
  }
}

void CombineSummaries(SummaryState& into, const SummaryState& from) {
  const std::size_t n = into.extremes.size();
  for (std::size_t s = 0; s < n; ++s) {
    CombineExtremes(into.extremes[s], from.extremes[s]);
  }
  for (std::size_t s = 0; s < from.within_sums.size(); ++s) {
    into.within_sums[s] += from.within_sums[s];
    into.within_pairs[s] += from.within_pairs[s];
  }
  if (!into.links.empty()) {
    for (std::size_t s = 0; s < n; ++s) {
      if (from.links[s] != s) {
        LinkClusters(into.links, static_cast<std::uint32_t>(s), from.links[s]);
      }
    }
  }
  for (std::size_t b = 0; b < kFineBins; ++b) {
    into.within_bins[b] += from.within_bins[b];
    into.between_bins[b] += from.between_bins[b];
  }
  into.between_pairs += from.between_pairs;
  for (std::size_t kind = 0; kind < kLeftOutKinds; ++kind) {
    into.left_out[kind] += from.left_out[kind];
  }
}

}  // namespace peltrix::dist
