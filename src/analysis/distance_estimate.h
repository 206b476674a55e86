#ifndef PELTRIX_ANALYSIS_DISTANCE_ESTIMATE_H_
#define PELTRIX_ANALYSIS_DISTANCE_ESTIMATE_H_

#include "text/text_output.h"

namespace peltrix::analysis {

// The two-parameter estimate of one pair: A (transitions), B (transversions),
// K = A + B and their large-sample standard errors. A saturated pair has
// A = B = 100 and K = 200 with not-a-number errors; a pair without compared
// sites has every field not-a-number.
struct DistanceEstimate {
  double A = 0;
  double B = 0;
  double K = 0;
  long double ErrorA = 0;
  long double ErrorB = 0;
  long double ErrorK = 0;
};

// The estimate from the counts of one pair, given as doubles. Raises no
// floating-point exception for counts with transitions + transversions <=
// sites.
DistanceEstimate EstimateFromCounts(double transitions, double transversions,
                                    double sites);

// The estimate but its standard errors, which stay not-a-number: A, B and
// K exactly as EstimateFromCounts gives them, for a caller that writes no
// error.
DistanceEstimate EstimateWithoutErrors(double transitions, double transversions,
                                       double sites);

// The percentage difference (transitions + transversions) / sites * 100,
// not-a-number when there is no site.
long double PercentDifference(double transitions, double transversions,
                              double sites);

// The five estimate lines of a pair's block, to the field sink `out`
// (text/field_sink.h).
template <typename Sink>
void WriteEstimateLines(Sink& out, const DistanceEstimate& estimate) {
  out.Text("     A            B           K", 0);
  out.LineEnd();
  out.Real(estimate.A, 11, 4);
  out.Text("  ", 0);
  out.Real(estimate.B, 11, 4);
  out.Text("  ", 0);
  out.Real(estimate.K, 11, 4);
  out.LineEnd();
  out.Text("   SE.-A         SE-B         SE-k", 0);
  out.LineEnd();
  out.Real(estimate.ErrorA, 10, 5);
  out.Text(" ", 0);
  out.Real(estimate.ErrorB, 10, 5);
  out.Text(" ", 0);
  out.Real(estimate.ErrorK, 10, 5);
  out.LineEnd();
  out.Text("-----------------------------------------------------------------",
           0);
  out.LineEnd();
}

// Estimates the pair from its counts as doubles, writes the five lines to
// `report` and gives K. Each write is fatal on failure.
double EstimateDistance(text::TextOutput& report, double transitions,
                        double transversions, double sites);

}  // namespace peltrix::analysis

#endif  // PELTRIX_ANALYSIS_DISTANCE_ESTIMATE_H_
