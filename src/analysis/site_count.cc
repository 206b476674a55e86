#include "analysis/site_count.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// A 32-position walk for processors with AVX2, chosen at run time.
#define PELTRIX_SITE_COUNT_AVX2 1
#endif

#include "store/base_codes.h"
#include "store/processor.h"

namespace peltrix::analysis {
namespace {

// The running state of one pair while its positions are walked. The full
// counts are kept here and cut to the caller's width only as they are
// handed out.
struct Tally {
  std::int64_t sites = 0;
  std::int64_t transitions = 0;
  std::int64_t transversions = 0;
  std::int64_t open_run = 0;  // length of the gap run under way
};

// Walks positions [from, to) (indices from 0) one at a time.
template <typename Counter>
void CountSites(const unsigned char* a, const unsigned char* b,
                std::ptrdiff_t from, std::ptrdiff_t to, Tally& tally,
                GapRunList<Counter>& runs) {
  for (std::ptrdiff_t p = from; p < to; ++p) {
    const int x = a[p];
    const int y = b[p];
    const bool gap_x = x == store::Gap;
    const bool gap_y = y == store::Gap;
    if (gap_x && gap_y) continue;
    if (gap_x || gap_y) {
      ++tally.open_run;
      continue;
    }
    if (tally.open_run > 0) {
      runs.push_back(static_cast<Counter>(tally.open_run));
      tally.open_run = 0;
    }
    ++tally.sites;
    if (x != y) {
      const int difference = x > y ? x - y : y - x;
      if (difference == 1 && x + y != 5) {
        ++tally.transitions;
      } else {
        ++tally.transversions;
      }
    }
  }
}

// The index range [from, to) of positions begin..last that both spans hold.
bool IndexRange(std::span<const unsigned char> a,
                std::span<const unsigned char> b, int begin, int last,
                std::ptrdiff_t& from, std::ptrdiff_t& to) {
  const std::ptrdiff_t first = std::max(begin, 1);
  const std::ptrdiff_t end = std::min<std::ptrdiff_t>(
      {static_cast<std::ptrdiff_t>(last), static_cast<std::ptrdiff_t>(a.size()),
       static_cast<std::ptrdiff_t>(b.size())});
  from = first - 1;
  to = end;
  return from < to;
}

template <typename Counter>
PairCounts<Counter> Finish(const Tally& tally,
                           const GapRunList<Counter>& runs) {
  PairCounts<Counter> counts;
  counts.Sites = static_cast<Counter>(tally.sites);
  counts.Transitions = static_cast<Counter>(tally.transitions);
  counts.Transversions = static_cast<Counter>(tally.transversions);
  counts.GapRuns = static_cast<Counter>(runs.size());
  counts.TransitionsValue = static_cast<double>(counts.Transitions);
  counts.TransversionsValue = static_cast<double>(counts.Transversions);
  counts.SitesValue = static_cast<double>(counts.Sites);
  return counts;
}

#if defined(__SSE2__)

constexpr std::ptrdiff_t kChunk = 16;
// Byte counters take one step per chunk and are summed before they wrap.
constexpr int kChunksPerFlush = 255;

std::uint32_t CountBits(std::uint32_t bits) {
  bits = bits - ((bits >> 1) & 0x55555555u);
  bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0Fu;
  return (bits * 0x01010101u) >> 24;
}

// Gap runs of one chunk. `one` marks the positions where exactly one of the
// two has a gap, `compared` those where neither has. A run's length is the
// number of `one` positions since the last compared site; it is stored when
// the next compared site closes it; `open_run` is the length of the run
// under way. `count_bits` counts the bits set in a mask. Inlined into each
// walk, so that the walk's registers stay where they are and the AVX2 walk
// counts with its processor's own instruction.
template <typename Counter, typename Mask, typename BitCount>
__attribute__((always_inline)) inline void ChunkRuns(Mask one, Mask compared,
                                                     std::int64_t& open_run,
                                                     GapRunList<Counter>& runs,
                                                     BitCount count_bits) {
  if (open_run > 0) {
    if (compared == 0) {
      open_run += count_bits(one);
      return;
    }
    const Mask closer = compared & (Mask{0} - compared);
    open_run += count_bits(one & (closer - 1));
    runs.push_back(static_cast<Counter>(open_run));
    open_run = 0;
    one &= ~(closer - 1);
  }
  while (one != 0) {
    const Mask start = one & (Mask{0} - one);
    const Mask later = compared & ~((start << 1) - 1);
    if (later == 0) {
      open_run = count_bits(one);
      return;
    }
    const Mask closer = later & (Mask{0} - later);
    runs.push_back(static_cast<Counter>(count_bits(one & (closer - 1))));
    one &= ~(closer - 1);
  }
}

int SumBytes(__m128i counters) {
  const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
  return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}

// Walks whole chunks from `from`; gives the index where they end.
template <typename Counter>
std::ptrdiff_t CountChunks(const unsigned char* a, const unsigned char* b,
                           std::ptrdiff_t from, std::ptrdiff_t to, Tally& tally,
                           GapRunList<Counter>& runs) {
  const __m128i gap = _mm_set1_epi8(static_cast<char>(store::Gap));
  const __m128i one_apart = _mm_set1_epi8(1);
  const __m128i c_code = _mm_set1_epi8(static_cast<char>(store::C));
  std::ptrdiff_t p = from;
  while (to - p >= kChunk) {
    // Per byte lane: chunks with a gap in either, identical compared sites,
    // transitions. Sites and transversions follow from these.
    __m128i gapped = _mm_setzero_si128();
    __m128i identical = _mm_setzero_si128();
    __m128i transition = _mm_setzero_si128();
    int chunks = 0;
    for (; chunks < kChunksPerFlush && to - p >= kChunk;
         ++chunks, p += kChunk) {
      const __m128i x =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + p));
      const __m128i y =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p));
      const __m128i gap_x = _mm_cmpeq_epi8(x, gap);
      const __m128i gap_y = _mm_cmpeq_epi8(y, gap);
      const __m128i any_gap = _mm_or_si128(gap_x, gap_y);
      const __m128i low = _mm_min_epu8(x, y);
      const __m128i apart = _mm_sub_epi8(_mm_max_epu8(x, y), low);
      // Codes one apart are a transition unless they are C and A, the only
      // such pair whose smaller code is C.
      const __m128i is_transition =
          _mm_andnot_si128(_mm_or_si128(any_gap, _mm_cmpeq_epi8(low, c_code)),
                           _mm_cmpeq_epi8(apart, one_apart));
      gapped = _mm_sub_epi8(gapped, any_gap);
      identical = _mm_sub_epi8(identical,
                               _mm_andnot_si128(any_gap, _mm_cmpeq_epi8(x, y)));
      transition = _mm_sub_epi8(transition, is_transition);
      const auto one = static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_xor_si128(gap_x, gap_y)));
      if (one != 0 || tally.open_run != 0) {
        const auto compared =
            static_cast<std::uint32_t>(_mm_movemask_epi8(any_gap)) ^ 0xFFFFu;
        ChunkRuns(one, compared, tally.open_run, runs, CountBits);
      }
    }
    const int sites = chunks * static_cast<int>(kChunk) - SumBytes(gapped);
    const int transitions = SumBytes(transition);
    tally.sites += sites;
    tally.transitions += transitions;
    tally.transversions += sites - SumBytes(identical) - transitions;
  }
  return p;
}

#endif  // __SSE2__

#if defined(PELTRIX_SITE_COUNT_AVX2)

// Two 32-byte halves at a time, their masks joined in 64 bits.
constexpr std::ptrdiff_t kWideChunk = 64;
// The byte counters take two steps per chunk.
constexpr int kWideChunksPerFlush = 127;

__attribute__((target("avx2"))) int SumWideBytes(__m256i counters) {
  const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                       _mm256_extracti128_si256(sums, 1));
  return _mm_cvtsi128_si32(halves) +
         _mm_cvtsi128_si32(_mm_srli_si128(halves, 8));
}

// CountChunks over 64 positions at a time.
template <typename Counter>
__attribute__((target("avx2,popcnt,bmi"))) std::ptrdiff_t CountWideChunks(
    const unsigned char* a, const unsigned char* b, std::ptrdiff_t from,
    std::ptrdiff_t to, Tally& tally, GapRunList<Counter>& runs) {
  const __m256i gap = _mm256_set1_epi8(static_cast<char>(store::Gap));
  const __m256i one_apart = _mm256_set1_epi8(1);
  const __m256i c_code = _mm256_set1_epi8(static_cast<char>(store::C));
  // Kept here rather than in the tally, so that it stays in a register.
  std::int64_t open_run = tally.open_run;
  std::ptrdiff_t p = from;
  while (to - p >= kWideChunk) {
    __m256i gapped = _mm256_setzero_si256();
    __m256i identical = _mm256_setzero_si256();
    __m256i transition = _mm256_setzero_si256();
    int chunks = 0;
    for (; chunks < kWideChunksPerFlush && to - p >= kWideChunk;
         ++chunks, p += kWideChunk) {
      std::uint64_t one = 0;
      std::uint64_t any_gaps = 0;
      for (int half = 0; half < 2; ++half) {
        const __m256i x =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + p) + half);
        const __m256i y =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + p) + half);
        const __m256i gap_x = _mm256_cmpeq_epi8(x, gap);
        const __m256i gap_y = _mm256_cmpeq_epi8(y, gap);
        const __m256i any_gap = _mm256_or_si256(gap_x, gap_y);
        const __m256i low = _mm256_min_epu8(x, y);
        const __m256i apart = _mm256_sub_epi8(_mm256_max_epu8(x, y), low);
        const __m256i is_transition = _mm256_andnot_si256(
            _mm256_or_si256(any_gap, _mm256_cmpeq_epi8(low, c_code)),
            _mm256_cmpeq_epi8(apart, one_apart));
        gapped = _mm256_sub_epi8(gapped, any_gap);
        identical = _mm256_sub_epi8(
            identical, _mm256_andnot_si256(any_gap, _mm256_cmpeq_epi8(x, y)));
        transition = _mm256_sub_epi8(transition, is_transition);
        const int shift = 32 * half;
        one |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                   _mm256_movemask_epi8(_mm256_xor_si256(gap_x, gap_y))))
               << shift;
        any_gaps |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                        _mm256_movemask_epi8(any_gap)))
                    << shift;
      }
      if (one != 0 || open_run != 0) {
        ChunkRuns(one, ~any_gaps, open_run, runs, [](std::uint64_t bits) {
          return static_cast<std::uint64_t>(__builtin_popcountll(bits));
        });
      }
    }
    const int sites =
        chunks * static_cast<int>(kWideChunk) - SumWideBytes(gapped);
    const int transitions = SumWideBytes(transition);
    tally.sites += sites;
    tally.transitions += transitions;
    tally.transversions += sites - SumWideBytes(identical) - transitions;
  }
  tally.open_run = open_run;
  return p;
}

#endif  // PELTRIX_SITE_COUNT_AVX2

template <typename Counter>
PairCounts<Counter> CountPairWith(bool wide, std::span<const unsigned char> a,
                                  std::span<const unsigned char> b, int begin,
                                  int last, GapRunList<Counter>& runs) {
  runs.clear();
  Tally tally;
  std::ptrdiff_t from = 0;
  std::ptrdiff_t to = 0;
  if (IndexRange(a, b, begin, last, from, to)) {
#if defined(PELTRIX_SITE_COUNT_AVX2)
    if (wide) from = CountWideChunks(a.data(), b.data(), from, to, tally, runs);
#else
    (void)wide;
#endif
#if defined(__SSE2__)
    from = CountChunks(a.data(), b.data(), from, to, tally, runs);
#endif
    CountSites(a.data(), b.data(), from, to, tally, runs);
  }
  return Finish(tally, runs);
}

}  // namespace

bool HasWideSiteWalk() {
#if defined(PELTRIX_SITE_COUNT_AVX2)
  // The walk is compiled for AVX2, POPCNT and BMI1.
  const store::ProcessorFeatures& processor = store::ThisProcessor();
  return processor.avx2 && processor.popcnt && processor.bmi;
#else
  return false;
#endif
}

template <typename Counter>
PairCounts<Counter> CountPair(std::span<const unsigned char> a,
                              std::span<const unsigned char> b, int begin,
                              int last, GapRunList<Counter>& runs) {
  return CountPairWith(HasWideSiteWalk(), a, b, begin, last, runs);
}

template <typename Counter>
PairCounts<Counter> CountPairNarrow(std::span<const unsigned char> a,
                                    std::span<const unsigned char> b, int begin,
                                    int last, GapRunList<Counter>& runs) {
  return CountPairWith(false, a, b, begin, last, runs);
}

template <typename Counter>
PairCounts<Counter> CountPairBySite(std::span<const unsigned char> a,
                                    std::span<const unsigned char> b, int begin,
                                    int last, GapRunList<Counter>& runs) {
  runs.clear();
  Tally tally;
  std::ptrdiff_t from = 0;
  std::ptrdiff_t to = 0;
  if (IndexRange(a, b, begin, last, from, to)) {
    CountSites(a.data(), b.data(), from, to, tally, runs);
  }
  return Finish(tally, runs);
}

template PairCounts<std::int16_t> CountPair(std::span<const unsigned char>,
                                            std::span<const unsigned char>, int,
                                            int, GapRunList<std::int16_t>&);
template PairCounts<std::int64_t> CountPair(std::span<const unsigned char>,
                                            std::span<const unsigned char>, int,
                                            int, GapRunList<std::int64_t>&);
template PairCounts<std::int16_t> CountPairNarrow(
    std::span<const unsigned char>, std::span<const unsigned char>, int, int,
    GapRunList<std::int16_t>&);
template PairCounts<std::int64_t> CountPairNarrow(
    std::span<const unsigned char>, std::span<const unsigned char>, int, int,
    GapRunList<std::int64_t>&);
template PairCounts<std::int16_t> CountPairBySite(
    std::span<const unsigned char>, std::span<const unsigned char>, int, int,
    GapRunList<std::int16_t>&);
template PairCounts<std::int64_t> CountPairBySite(
    std::span<const unsigned char>, std::span<const unsigned char>, int, int,
    GapRunList<std::int64_t>&);

}  // namespace peltrix::analysis
