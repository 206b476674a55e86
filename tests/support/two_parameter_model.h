#ifndef PELTRIX_TESTS_SUPPORT_TWO_PARAMETER_MODEL_H_
#define PELTRIX_TESTS_SUPPORT_TWO_PARAMETER_MODEL_H_

#include <cstdint>
#include <random>
#include <vector>

#include "analysis/distance_estimate.h"

// Sequences evolved under the two-parameter model, for the checks of the
// estimator itself: pairs from a common ancestor must give back the
// transition and transversion parts that produced them, with standard
// errors that match the spread over replicates.
namespace peltrix::testing {

using Codes = std::vector<unsigned char>;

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

// A Poisson draw of mean `mean` (at most 1) by inversion of one uniform
// draw.
class Poisson {
 public:
  explicit Poisson(double mean);
  int operator()(Draws& draws) const;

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
  Lineage(double a, double b, Draws& draws);
  Codes Evolve(const Codes& ancestor);

 private:
  Draws& draws_;
  Poisson events_;
  double transition_;
};

// `sites` base codes (T, C, A, G) drawn uniformly.
Codes RandomAncestor(std::size_t sites, Draws& draws);

// Replaces stretches of 1 to 20 positions by gaps, about one position in
// ten in all.
void AddGaps(Codes& codes, Draws& draws);

// The values of one figure over replicates, with their reported errors.
struct Spread {
  double sum = 0;
  double sum_of_squares = 0;
  double error_sum = 0;
  int count = 0;

  void Add(double value, double error);
  double Mean() const;
  double Deviation() const;
  double MeanError() const;
};

// The mean over replicates lies within a few of its own errors of the
// truth, and the reported error agrees with the spread seen.
void ExpectConsistent(const char* what, const Spread& spread, double truth);

// The estimates of the replicates of one setting (true transition and
// transversion parts): each within five of its reported errors of the
// truth, and over all of them consistent as ExpectConsistent says.
class Replicates {
 public:
  Replicates(double transitions, double transversions)
      : transitions_(transitions), transversions_(transversions) {}

  void Add(const analysis::DistanceEstimate& e);
  void ExpectConsistentWithTruth() const;

 private:
  double transitions_;
  double transversions_;
  Spread a_;
  Spread b_;
  Spread k_;
};

}  // namespace peltrix::testing

#endif  // PELTRIX_TESTS_SUPPORT_TWO_PARAMETER_MODEL_H_
