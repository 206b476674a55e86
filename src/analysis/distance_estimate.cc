#include "analysis/distance_estimate.h"

#include <cmath>
#include <limits>

#include "text/field_sink.h"

namespace peltrix::analysis {
namespace {

// Every operation runs in extended precision; each named quantity is
// rounded to a double as it is formed, the squares, variances and their
// roots stay extended.
using Extended = long double;

constexpr Extended kSaturation = 1.0E-4L;
constexpr double kSaturatedPart = 100.0;
constexpr Extended kNotANumber = std::numeric_limits<Extended>::quiet_NaN();

double Rounded(Extended value) { return static_cast<double>(value); }

Extended Square(Extended value) { return value * value; }

DistanceEstimate Estimate(double transitions, double transversions,
                          double sites, bool errors) {
  DistanceEstimate estimate;
  if (sites == 0) {
    // Nothing was compared: no quantity of the estimate exists.
    estimate.A = estimate.B = estimate.K = static_cast<double>(kNotANumber);
    estimate.ErrorA = estimate.ErrorB = estimate.ErrorK = kNotANumber;
    return estimate;
  }
  const Extended n = sites;
  const double p = Rounded(Extended{transitions} / n);
  const double q = Rounded(Extended{transversions} / n);
  double a = kSaturatedPart;
  double b = kSaturatedPart;
  const double w1 = Rounded((1 - 2 * Extended{p}) - q);
  const double w2 = Rounded(1 - 2 * Extended{q});
  const bool saturated = !(w1 > kSaturation && w2 > kSaturation);
  double c1 = 0;
  double c2 = 0;
  double c3 = 0;
  double c4 = 0;
  if (!saturated) {
    c1 = Rounded(1 / Extended{w1});
    c2 = Rounded(1 / Extended{w2});
    c4 = Rounded((Extended{c1} - c2) / 2);
    c3 = Rounded((Extended{c1} + c2) / 2);
    // ln c2 appears twice; it is the same value both times, so it is taken
    // once (the call costs more than the rest of the estimate).
    const Extended log_c2 = std::log(Extended{c2});
    a = Rounded(std::log(Extended{c1}) / 2 - log_c2 / 4);
    b = Rounded(log_c2 / 2);
  }
  estimate.A = a;
  estimate.B = b;
  estimate.K = Rounded(Extended{a} + b);
  if (saturated || !errors) {
    // The derivatives do not exist for a saturated pair (and are not asked
    // for without errors).
    estimate.ErrorA = estimate.ErrorB = estimate.ErrorK = kNotANumber;
    return estimate;
  }
  const Extended c1_squared = Square(c1);
  const Extended c2_squared = Square(c2);
  const Extended c3_squared = Square(c3);
  const Extended c4_squared = Square(c4);
  const Extended variance_a = (c1_squared * p + c4_squared * q -
                               Square(Extended{c1} * p + Extended{c4} * q)) /
                              n;
  const Extended variance_b = c2_squared * q * (1 - Extended{q}) / n;
  const Extended variance_k = (c1_squared * p + c3_squared * q -
                               Square(Extended{c1} * p + Extended{c3} * q)) /
                              n;
  estimate.ErrorA = std::sqrt(variance_a);
  estimate.ErrorB = std::sqrt(variance_b);
  estimate.ErrorK = std::sqrt(variance_k);
  return estimate;
}

}  // namespace

DistanceEstimate EstimateFromCounts(double transitions, double transversions,
                                    double sites) {
  return Estimate(transitions, transversions, sites, true);
}

DistanceEstimate EstimateWithoutErrors(double transitions, double transversions,
                                       double sites) {
  return Estimate(transitions, transversions, sites, false);
}

long double PercentDifference(double transitions, double transversions,
                              double sites) {
  if (sites == 0) return kNotANumber;
  return (Extended{transitions} + transversions) / sites * 100.0L;
}

double EstimateDistance(text::TextOutput& report, double transitions,
                        double transversions, double sites) {
  const DistanceEstimate estimate =
      EstimateFromCounts(transitions, transversions, sites);
  text::CheckedFieldSink out(report);
  WriteEstimateLines(out, estimate);
  return estimate.K;
}

}  // namespace peltrix::analysis
