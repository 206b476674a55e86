/*
 * Simulates base substitutions from a random ancestor and checks distance estimates against the
 * rates that produced them. A lineage draws a number of events for each site and applies them in
 * turn; the replicates then gather estimates into running sums that are judged at the end. All
 * randomness comes from the caller's Draws, so one more or one fewer draw changes all later data.
 */
#include "support/two_parameter_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "store/base_codes.h"

namespace peltrix::testing {
namespace {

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

// e^-x for 0 <= x <= 1 from its series, so that no library function enters
// the data.
double ExpOfMinus(double x) {
  double term = 1;
  double sum = 1;
  // At x = 1 the first term left out is 1/31!, far below the rounding of a double.
  for (int n = 1; n <= 30; ++n) {
    term *= -x / n;
    sum += term;
  }
  return sum;
}

}  // namespace

Poisson::Poisson(double mean) : mean_(mean), zero_(ExpOfMinus(mean)) {}

int Poisson::operator()(Draws& draws) const {
  // Walks up the cumulative chances until they pass u. With mean 0.5, zero_ is about 0.607; u =
  // 0.7 is above it, so k becomes 1, below rises to about 0.910, and 1 is returned.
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

// a + b must be above 0 for the division and at most 1 for the series. The Draws object is held by
// reference and must outlive the lineage.
Lineage::Lineage(double a, double b, Draws& draws)
    : draws_(draws), events_(a + b), transition_(a / (a + b)) {}

Codes Lineage::Evolve(const Codes& ancestor) {
  Codes descendant = ancestor;
  for (unsigned char& base : descendant) {
    // Each event starts from the base the last one left, so two transitions in a row restore the
    // site.
    for (int k = events_(draws_); k > 0; --k) {
      if (draws_.Unit() < transition_) {
        base = TransitionOf(base);
      } else {
        const bool pyrimidine = base == store::T || base == store::C;
        // Adding 0 or 1 reaches both bases of the other class only while T, C and A, G are
        // neighbouring codes.
        const unsigned char first = pyrimidine ? store::A : store::T;
        base = static_cast<unsigned char>(first + draws_.Below(2));
      }
    }
  }
  return descendant;
}

Codes RandomAncestor(std::size_t sites, Draws& draws) {
  Codes ancestor(sites);
  for (unsigned char& code : ancestor)
    code = static_cast<unsigned char>(store::T + draws.Below(4));
  return ancestor;
}

void AddGaps(Codes& codes, Draws& draws) {
  for (std::size_t p = 0; p < codes.size(); ++p) {
    if (draws.Below(106) != 0) continue;
    // Shares p with the outer loop, whose own step then skips one position, so two runs never
    // touch.
    for (unsigned k = 1 + draws.Below(20); k > 0 && p < codes.size(); --k, ++p)
      codes[p] = store::Gap;
  }
}

void Spread::Add(double value, double error) {
  sum += value;
  sum_of_squares += value * value;
  error_sum += error;
  ++count;
}

double Spread::Mean() const { return sum / count; }

double Spread::Deviation() const {
  // Sample deviation, which needs at least two values: 1 and 3 give (10 - 16 / 2) / 1 = 2, so
  // about 1.41.
  return std::sqrt((sum_of_squares - sum * sum / count) / (count - 1));
}

double Spread::MeanError() const { return error_sum / count; }

void ExpectConsistent(const char* what, const Spread& spread, double truth) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(spread.Mean(), truth,
              4 * spread.Deviation() / std::sqrt(spread.count));
  const double ratio = spread.MeanError() / spread.Deviation();
  EXPECT_GT(ratio, 0.8);
  EXPECT_LT(ratio, 1.25);
}

void Replicates::Add(const analysis::DistanceEstimate& e) {
  const double error_a = static_cast<double>(e.ErrorA);
  const double error_b = static_cast<double>(e.ErrorB);
  const double error_k = static_cast<double>(e.ErrorK);
  EXPECT_LT(std::fabs(e.A - transitions_), 5 * error_a);
  EXPECT_LT(std::fabs(e.B - transversions_), 5 * error_b);
  EXPECT_LT(std::fabs(e.K - (transitions_ + transversions_)), 5 * error_k);
  a_.Add(e.A, error_a);
  b_.Add(e.B, error_b);
  k_.Add(e.K, error_k);
}

void Replicates::ExpectConsistentWithTruth() const {
  ExpectConsistent("A", a_, transitions_);
  ExpectConsistent("B", b_, transversions_);
  ExpectConsistent("K", k_, transitions_ + transversions_);
}

}  // namespace peltrix::testing
