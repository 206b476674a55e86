// Checks the estimator itself, not only its layout: pairs evolved under the
// two-parameter model from a common ancestor must give back the transition
// and transversion parts that produced them, with standard errors that
// match the spread over replicates.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis/distance_estimate.h"
#include "analysis/site_count.h"
#include "store/base_codes.h"

namespace peltrix::analysis {
namespace {

using Codes = std::vector<unsigned char>;

constexpr int kSites = 17999;
constexpr int kReplicates = 120;

unsigned char TransitionOf(unsigned char base) {
  switch (base) {
    case store::T:
      return store::C;
    case store::C:
      return store::T;
    case store::A:
      return store::G;
    default:
      return store::A;
  }
}

// Draws from the raw output of the engine, whose sequence the standard
// fixes, through transforms of its own: the standard distributions may give
// other numbers on another library, and then other data.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : engine_(seed) {}

  // A uniform draw from 0 to n - 1.
  unsigned Below(unsigned n) { return static_cast<unsigned>(engine_() % n); }
  // A uniform draw from [0, 1): the top 53 bits of one output.
  double Unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

 private:
  std::mt19937_64 engine_;
};

// e^-x for 0 <= x <= 1 from its series, so that no library function enters
// the data.
double ExpOfMinus(double x) {
  double term = 1;
  double sum = 1;
  for (int n = 1; n <= 30; ++n) {
    term *= -x / n;
    sum += term;
  }
  return sum;
}

// A Poisson draw of mean `mean` (at most 1) by inversion of one uniform
// draw.
class Poisson {
 public:
  explicit Poisson(double mean) : mean_(mean), zero_(ExpOfMinus(mean)) {}

  int operator()(Draws& draws) const {
    const double u = draws.Unit();
    int k = 0;
    double chance = zero_;
    double below = chance;
    // The cap only guards against rounding in the far tail.
    while (u >= below && k < 40) {
      ++k;
      chance *= mean_ / k;
      below += chance;
    }
    return k;
  }

 private:
  double mean_;
  double zero_;
};

// One lineage: each site undergoes a Poisson number of substitutions, each a
// transition with chance a / (a + b), otherwise one of the two transversions
// at random. Over the lineage the expected transitions per site are a and
// the expected transversions b.
class Lineage {
 public:
  Lineage(double a, double b, Draws& draws)
      : draws_(draws), events_(a + b), transition_(a / (a + b)) {}

  Codes Evolve(const Codes& ancestor) {
    Codes descendant = ancestor;
    for (unsigned char& base : descendant) {
      for (int k = events_(draws_); k > 0; --k) {
        if (draws_.Unit() < transition_) {
          base = TransitionOf(base);
        } else {
          const bool pyrimidine = base == store::T || base == store::C;
          const unsigned char first = pyrimidine ? store::A : store::T;
          base = static_cast<unsigned char>(first + draws_.Below(2));
        }
      }
    }
    return descendant;
  }

 private:
  Draws& draws_;
  Poisson events_;
  double transition_;
};

// Replaces stretches of 1 to 20 positions by gaps, about one position in
// ten in all.
void AddGaps(Codes& codes, Draws& draws) {
  for (std::size_t p = 0; p < codes.size(); ++p) {
    if (draws.Below(106) != 0) continue;
    for (unsigned k = 1 + draws.Below(20); k > 0 && p < codes.size(); --k, ++p)
      codes[p] = store::Gap;
  }
}

struct Spread {
  double sum = 0;
  double sum_of_squares = 0;
  double error_sum = 0;
  int count = 0;

  void Add(double value, double error) {
    sum += value;
    sum_of_squares += value * value;
    error_sum += error;
    ++count;
  }
  double Mean() const { return sum / count; }
  double Deviation() const {
    return std::sqrt((sum_of_squares - sum * sum / count) / (count - 1));
  }
  double MeanError() const { return error_sum / count; }
};

void ExpectConsistent(const char* what, const Spread& spread, double truth) {
  SCOPED_TRACE(what);
  // The mean over replicates lies within a few of its own errors of the
  // truth, and the reported error agrees with the spread seen.
  EXPECT_NEAR(spread.Mean(), truth,
              4 * spread.Deviation() / std::sqrt(spread.count));
  const double ratio = spread.MeanError() / spread.Deviation();
  EXPECT_GT(ratio, 0.8);
  EXPECT_LT(ratio, 1.25);
}

TEST(DistanceEstimate, RecoversTheTransitionAndTransversionParts) {
  struct Setting {
    double transitions;    // expected transitions per site between the two
    double transversions;  // expected transversions per site
  };
  const Setting settings[] = {
      {0.05, 0.02}, {0.2, 0.1}, {0.02, 0.15}, {0.5, 0.2}};
  std::uint64_t seed = 7001;
  for (const Setting& setting : settings) {
    SCOPED_TRACE(::testing::Message()
                 << "transitions " << setting.transitions << ", transversions "
                 << setting.transversions);
    Draws draws(seed++);
    // Each of the two sequences carries half the divergence from the
    // ancestor.
    Lineage lineage(setting.transitions / 2, setting.transversions / 2, draws);
    Spread a;
    Spread b;
    Spread k;
    GapRunList<std::int16_t> runs;
    runs.reserve(kSites / 2 + 1);
    for (int replicate = 0; replicate < kReplicates; ++replicate) {
      Codes ancestor(kSites);
      for (unsigned char& code : ancestor)
        code = static_cast<unsigned char>(store::T + draws.Below(4));
      Codes first = lineage.Evolve(ancestor);
      Codes second = lineage.Evolve(ancestor);
      AddGaps(first, draws);
      AddGaps(second, draws);
      const PairCounts<std::int16_t> counts =
          CountPair(first, second, 1, kSites, runs);
      ASSERT_GT(counts.Sites, 14000);
      ASSERT_LT(counts.Sites, 17000);
      ASSERT_GT(counts.GapRuns, 100);
      const DistanceEstimate e =
          EstimateFromCounts(counts.TransitionsValue, counts.TransversionsValue,
                             counts.SitesValue);
      const double error_a = static_cast<double>(e.ErrorA);
      const double error_b = static_cast<double>(e.ErrorB);
      const double error_k = static_cast<double>(e.ErrorK);
      // Every replicate lies within five of its reported errors.
      EXPECT_LT(std::fabs(e.A - setting.transitions), 5 * error_a);
      EXPECT_LT(std::fabs(e.B - setting.transversions), 5 * error_b);
      EXPECT_LT(std::fabs(e.K - (setting.transitions + setting.transversions)),
                5 * error_k);
      a.Add(e.A, error_a);
      b.Add(e.B, error_b);
      k.Add(e.K, error_k);
    }
    ExpectConsistent("A", a, setting.transitions);
    ExpectConsistent("B", b, setting.transversions);
    ExpectConsistent("K", k, setting.transitions + setting.transversions);
  }
}

}  // namespace
}  // namespace peltrix::analysis
