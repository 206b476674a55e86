#include "analysis/site_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "store/base_codes.h"

namespace peltrix::analysis {
namespace {

using Codes = std::vector<unsigned char>;

// Base codes of a text, with '-' as the gap character.
Codes CodesOf(std::string_view text) {
  Codes codes;
  for (const char c : text)
    codes.push_back(store::CodeOf(static_cast<unsigned char>(c), '-'));
  return codes;
}

using Runs = GapRunList<std::int16_t>;

template <typename Counter = std::int16_t>
struct Counted {
  PairCounts<Counter> counts;
  GapRunList<Counter> runs;
};

template <typename Counter = std::int16_t>
Counted<Counter> Count(const Codes& a, const Codes& b, int begin, int last) {
  Counted<Counter> result;
  result.runs.reserve(a.size() / 2 + 1);
  result.counts = CountPair(a, b, begin, last, result.runs);
  return result;
}

template <typename Counter = std::int16_t>
Counted<Counter> CountNarrow(const Codes& a, const Codes& b, int begin,
                             int last) {
  Counted<Counter> result;
  result.counts = CountPairNarrow(a, b, begin, last, result.runs);
  return result;
}

template <typename Counter = std::int16_t>
Counted<Counter> CountBySite(const Codes& a, const Codes& b, int begin,
                             int last) {
  Counted<Counter> result;
  result.counts = CountPairBySite(a, b, begin, last, result.runs);
  return result;
}

template <typename Counter>
void ExpectSameCounts(const Counted<Counter>& fast,
                      const Counted<Counter>& slow) {
  EXPECT_EQ(fast.counts.Sites, slow.counts.Sites);
  EXPECT_EQ(fast.counts.Transitions, slow.counts.Transitions);
  EXPECT_EQ(fast.counts.Transversions, slow.counts.Transversions);
  EXPECT_EQ(fast.counts.GapRuns, slow.counts.GapRuns);
  EXPECT_EQ(fast.counts.SitesValue, slow.counts.SitesValue);
  EXPECT_EQ(fast.counts.TransitionsValue, slow.counts.TransitionsValue);
  EXPECT_EQ(fast.counts.TransversionsValue, slow.counts.TransversionsValue);
  EXPECT_EQ(fast.runs, slow.runs);
}

TEST(CountPair, WorkedExampleCountsSitesClassesAndRuns) {
  const Codes a = CodesOf("ACGT--AC--NTA");
  const Codes b = CodesOf("GCAA-AA--GAC-");
  const Counted<> counted = Count(a, b, 1, 13);
  EXPECT_EQ(counted.counts.Sites, 7);
  EXPECT_EQ(counted.counts.Transitions, 3);
  EXPECT_EQ(counted.counts.Transversions, 2);
  EXPECT_EQ(counted.counts.GapRuns, 2);
  EXPECT_EQ(counted.runs, (Runs{1, 2}));
  EXPECT_EQ(counted.counts.SitesValue, 7.0);
  EXPECT_EQ(counted.counts.TransitionsValue, 3.0);
  EXPECT_EQ(counted.counts.TransversionsValue, 2.0);
}

// Every pair of codes, gap included. '=' identical, 's' transition,
// 'v' transversion, '.' not a compared site.
TEST(CountPair, ClassesEveryPairOfCodes) {
  const char* const kTable[] = {
      //  T C A G gap Other
      "=svv.v",  // T
      "s=vv.v",  // C
      "vv=s.v",  // A
      "vvs=.v",  // G
      "......",  // gap
      "vvvv.=",  // Other
  };
  // One position walks the per-position loop; 37 cover whole chunks and a
  // tail; the longest sequence keeps every lane busy for many chunks.
  for (const int length : {1, 37, 17999}) {
    for (int x = 1; x <= 6; ++x) {
      for (int y = 1; y <= 6; ++y) {
        SCOPED_TRACE(::testing::Message()
                     << "codes " << x << " and " << y << ", length " << length);
        const Codes a(length, static_cast<unsigned char>(x));
        const Codes b(length, static_cast<unsigned char>(y));
        const Counted<> counted = Count(a, b, 1, length);
        const char kind = kTable[x - 1][y - 1];
        EXPECT_EQ(counted.counts.Sites, kind == '.' ? 0 : length);
        EXPECT_EQ(counted.counts.Transitions, kind == 's' ? length : 0);
        EXPECT_EQ(counted.counts.Transversions, kind == 'v' ? length : 0);
        // A column of gaps in one sequence is never closed; a column of
        // gaps in both never opens a run.
        EXPECT_EQ(counted.counts.GapRuns, 0);
      }
    }
  }
}

TEST(CountPair, RangeClipsToBothSequences) {
  struct Case {
    int begin;
    int last;
    int sites;
  };
  // 40 identical compared sites, the second sequence 30 long.
  const Codes a(40, store::A);
  const Codes b(30, store::A);
  const Case cases[] = {
      {1, 40, 30}, {1, 30, 30}, {5, 20, 16},         {20, 19, 0},
      {31, 40, 0}, {30, 30, 1}, {1, 0, 0},           {-4, 3, 3},
      {0, 17, 17}, {1, -9, 0},  {-32768, 32767, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.begin << ".." << c.last);
    EXPECT_EQ(Count(a, b, c.begin, c.last).counts.Sites, c.sites);
    EXPECT_EQ(CountBySite(a, b, c.begin, c.last).counts.Sites, c.sites);
  }
}

TEST(CountPair, BeginBelowOneStartsAtTheFirstPosition) {
  // A run that begins at position 1 is closed by the site at position 3; a
  // position read in front of the sequence would lengthen or add a run.
  const Codes a = CodesOf("-ACT-GA");
  const Codes b = CodesOf("A-CTTGG");
  const Counted<> from_one = Count(a, b, 1, 7);
  EXPECT_EQ(from_one.runs, (Runs{2, 1}));
  for (const int begin : {0, -1, -100, -32768}) {
    SCOPED_TRACE(begin);
    ExpectSameCounts(Count(a, b, begin, 7), from_one);
    ExpectSameCounts(CountBySite(a, b, begin, 7), from_one);
  }
}

TEST(CountPair, KeepsEveryRunPastThreeHundred) {
  // 400 runs of lengths 1, 2, 3, 1, ... each closed by a compared site, the
  // gap alternating between the sequences; then a run left open.
  Codes a;
  Codes b;
  Runs expected;
  for (int k = 0; k < 400; ++k) {
    const int length = k % 3 + 1;
    for (int g = 0; g < length; ++g) {
      a.push_back(k % 2 == 0 ? store::Gap : store::T);
      b.push_back(k % 2 == 0 ? store::C : store::Gap);
    }
    a.push_back(store::G);
    b.push_back(store::G);
    expected.push_back(static_cast<std::int16_t>(length));
  }
  a.push_back(store::Gap);
  b.push_back(store::A);
  const int last = static_cast<int>(a.size());
  const Counted<> counted = Count(a, b, 1, last);
  EXPECT_EQ(counted.counts.GapRuns, 400);
  EXPECT_EQ(counted.runs, expected);
  EXPECT_EQ(counted.counts.Sites, 400);
  ExpectSameCounts(counted, CountBySite(a, b, 1, last));
}

TEST(CountPair, ReplacesTheRunsOfTheLastPairWithoutAllocating) {
  const Codes a = CodesOf("A-A--AA---A");
  const Codes b = CodesOf("AAAAAAAAAAA");
  Runs runs(5, 99);
  runs.reserve(64);
  const std::int16_t* storage = runs.data();
  PairCounts<std::int16_t> counts = CountPair(a, b, 1, 11, runs);
  EXPECT_EQ(runs, (Runs{1, 2, 3}));
  EXPECT_EQ(runs.data(), storage);
  counts = CountPair(a, b, 3, 11, runs);
  EXPECT_EQ(runs, (Runs{2, 3}));
  EXPECT_EQ(counts.GapRuns, 2);
  EXPECT_EQ(runs.data(), storage);
}

// The caller's counter type sets the width: 64-bit counters hold counts of
// any pair, 16-bit ones keep them modulo 2^16, the walk itself counting in
// full. A gap run of 40,000 positions, then 40,000 compared sites, 30,000
// of them transitions.
TEST(CountPair, CountsInTheWidthOfTheCallersCounters) {
  Codes a(40000, store::Gap);
  Codes b(40000, store::A);
  a.insert(a.end(), 40000, store::A);
  b.insert(b.end(), 10000, store::A);
  b.insert(b.end(), 30000, store::G);
  const int last = static_cast<int>(a.size());

  const Counted<std::int64_t> wide = Count<std::int64_t>(a, b, 1, last);
  EXPECT_EQ(wide.counts.Sites, 40000);
  EXPECT_EQ(wide.counts.Transitions, 30000);
  EXPECT_EQ(wide.counts.Transversions, 0);
  EXPECT_EQ(wide.runs, (GapRunList<std::int64_t>{40000}));
  EXPECT_EQ(wide.counts.SitesValue, 40000.0);
  ExpectSameCounts(wide, CountBySite<std::int64_t>(a, b, 1, last));

  const Counted<> narrow = Count(a, b, 1, last);
  EXPECT_EQ(narrow.counts.Sites, 40000 - 65536);
  EXPECT_EQ(narrow.counts.Transitions, 30000);
  EXPECT_EQ(narrow.runs, (Runs{40000 - 65536}));
  EXPECT_EQ(narrow.counts.SitesValue, 40000.0 - 65536);
  ExpectSameCounts(narrow, CountBySite(a, b, 1, last));
}

// The chunked walk against the plain per-position walk, over gap patterns
// from none to mostly gaps, runs crossing chunk boundaries, Other codes and
// stray bytes, and ranges that start and end anywhere.
// On a processor with AVX2, CountPair takes the wide walk and CountPairNarrow
// the SSE2 one: both are held to the per-position walk.
TEST(CountPair, MatchesThePerPositionWalk) {
  std::mt19937 random(20240611);
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  // Fills a sequence in stretches: a gap stretch with the given chance,
  // otherwise bases, so runs reach across chunks.
  auto make = [&](int length, int gap_percent, bool stray_bytes) {
    Codes codes;
    while (static_cast<int>(codes.size()) < length) {
      const bool gaps = uniform(1, 100) <= gap_percent;
      const int stretch = uniform(1, uniform(0, 3) == 0 ? 70 : 6);
      for (int k = 0; k < stretch; ++k) {
        if (gaps) {
          codes.push_back(store::Gap);
        } else if (stray_bytes && uniform(0, 9) == 0) {
          codes.push_back(static_cast<unsigned char>(uniform(0, 255)));
        } else {
          codes.push_back(static_cast<unsigned char>(
              uniform(0, 19) == 0 ? store::Other : uniform(1, 4)));
        }
      }
    }
    codes.resize(length);
    return codes;
  };
  const int kGapPercents[] = {0, 3, 20, 50, 90};
  for (int trial = 0; trial < 3000; ++trial) {
    const int length_a = trial % 100 == 0 ? 17999 : uniform(1, 600);
    const int length_b = uniform(0, 3) == 0 ? uniform(1, 600) : length_a;
    const bool stray = trial % 7 == 0;
    Codes a = make(length_a, kGapPercents[uniform(0, 4)], stray);
    Codes b = make(length_b, kGapPercents[uniform(0, 4)], stray);
    if (uniform(0, 4) == 0) {
      // Nearly the same sequence, as in a real alignment.
      b = a;
      b.resize(length_b, store::A);
      for (int k = uniform(0, 10); k > 0; --k)
        b[uniform(0, length_b - 1)] = static_cast<unsigned char>(uniform(1, 6));
    }
    const int longest = std::max(length_a, length_b);
    const int begin = uniform(0, 5) == 0 ? uniform(-5, 1) : uniform(1, longest);
    const int last = uniform(0, 5) == 0 ? longest + uniform(0, 40)
                                        : uniform(begin - 3, longest);
    SCOPED_TRACE(::testing::Message()
                 << "trial " << trial << ", lengths " << length_a << " and "
                 << length_b << ", positions " << begin << ".." << last);
    ExpectSameCounts(Count(a, b, begin, last), CountBySite(a, b, begin, last));
    ExpectSameCounts(CountNarrow(a, b, begin, last),
                     CountBySite(a, b, begin, last));
    if (trial % 10 == 0) {
      ExpectSameCounts(Count<std::int64_t>(a, b, begin, last),
                       CountBySite<std::int64_t>(a, b, begin, last));
    }
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace peltrix::analysis
