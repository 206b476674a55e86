#include "analysis/distance_estimate.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>

#include "support/scripted_terminal.h"
#include "text/fields.h"
#include "text/io_error.h"
#include "text/program_stop.h"
#include "text/text_output.h"

namespace peltrix::analysis {
namespace {

constexpr const char* kRule =
    "-----------------------------------------------------------------";

class EstimateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    text::SetIoError(0);
    text::ClearBreak();
    report_file_.BindDevice(report_);
    report_file_.Create();
  }

  testing::ScriptedTerminal report_;
  text::TextOutput report_file_;
};

// The five lines as the report shows them, from the counts of a pair.
TEST_F(EstimateTest, WritesTheEstimateLinesOfEachCase) {
  struct Case {
    double transitions;
    double transversions;
    double sites;
    const char* estimates;
    const char* errors;
  };
  const Case cases[] = {
      {0, 0, 100, "     0.0000       0.0000       0.0000",
       "   0.00000    0.00000    0.00000"},
      {10, 5, 100, "     0.1175       0.0527       0.1702",
       "   0.03989    0.02422    0.04633"},
      {20, 10, 100, "     0.2908       0.1116       0.4024",
       "   0.07891    0.03750    0.08647"},
      // A slightly negative transition part stays negative.
      {0, 10, 100, "    -0.0031       0.1116       0.1085",
       "   0.00208    0.03750    0.03542"},
      // A is zero in exact arithmetic here (c2 = c1 squared); the sign of
      // what is left after rounding shows, and double-precision steps
      // would leave the other sign.
      {1, 12, 49, "    -0.0000       0.3365       0.3365",
       "   0.03429    0.12041    0.10474"},
      {9, 42, 100, "     0.0000       0.9163       0.9163",
       "   0.13125    0.30847    0.20851"},
      // The error of K is 0.040625 exactly; kept in extended precision it
      // rounds up.
      {128, 192, 768, "     0.2644       0.3466       0.6110",
       "   0.03161    0.03125    0.04063"},
      // Saturated: w1 below zero, w1 about zero, w2 zero, w2 below zero.
      {3, 2, 7, "   100.0000     100.0000     200.0000",
       "       NAN        NAN        NAN"},
      {9, 2, 20, "   100.0000     100.0000     200.0000",
       "       NAN        NAN        NAN"},
      {0, 10, 20, "   100.0000     100.0000     200.0000",
       "       NAN        NAN        NAN"},
      {0, 20, 20, "   100.0000     100.0000     200.0000",
       "       NAN        NAN        NAN"},
      // Nothing compared.
      {0, 0, 0, "        NAN          NAN          NAN",
       "       NAN        NAN        NAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.transitions << " " << c.transversions << " " << c.sites);
    report_.ClearScreen();
    const double k =
        EstimateDistance(report_file_, c.transitions, c.transversions, c.sites);
    EXPECT_EQ(report_.screen(),
              std::string("     A            B           K\r\n") + c.estimates +
                  "\r\n   SE.-A         SE-B         SE-k\r\n" + c.errors +
                  "\r\n" + kRule + "\r\n");
    // The value given back is the K of the report.
    const std::string line = c.estimates;
    EXPECT_EQ(text::RealText(k, 4).view(),
              line.substr(line.find_last_of(' ') + 1));
  }
}

// Counts of 10000 sites with 2 * transitions + transversions = 9999 give
// w1 = 1.0E-4 in exact arithmetic; which side of the threshold a pair falls
// on depends on P and Q being rounded to doubles before w1 is formed.
TEST(EstimateFromCounts, RoundsPAndQBeforeTheSaturationTest) {
  struct Case {
    double transitions;
    double transversions;
    bool saturated;
  };
  const Case cases[] = {{4999, 1, true},  {4998, 3, true},  {4997, 5, false},
                        {4996, 7, false}, {4994, 11, true}, {4990, 19, false},
                        {4969, 61, true}, {4962, 75, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.transitions << " " << c.transversions);
    const DistanceEstimate e =
        EstimateFromCounts(c.transitions, c.transversions, 10000);
    EXPECT_EQ(e.K == 200.0, c.saturated);
    EXPECT_EQ(std::isnan(e.ErrorK), c.saturated);
  }
}

TEST(EstimateFromCounts, SaturatesOnEitherTestAlone) {
  struct Case {
    double transitions;
    double transversions;
    double sites;
  };
  // w1 about 0 with w2 = 0.8; w2 = 0 with w1 = 0.5; both below zero.
  const Case cases[] = {{9, 2, 20},  {0, 10, 20}, {3, 2, 7},
                        {0, 11, 20}, {10, 0, 20}, {100, 0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.transitions << " " << c.transversions << " " << c.sites);
    const DistanceEstimate e =
        EstimateFromCounts(c.transitions, c.transversions, c.sites);
    EXPECT_EQ(e.A, 100.0);
    EXPECT_EQ(e.B, 100.0);
    EXPECT_EQ(e.K, 200.0);
    EXPECT_TRUE(std::isnan(e.ErrorA));
    EXPECT_TRUE(std::isnan(e.ErrorB));
    EXPECT_TRUE(std::isnan(e.ErrorK));
  }
}

TEST(EstimateFromCounts, NoSiteGivesNotANumberWithoutFault) {
  std::feclearexcept(FE_ALL_EXCEPT);
  const DistanceEstimate e = EstimateFromCounts(0, 0, 0);
  const long double percent = PercentDifference(0, 0, 0);
  EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
  EXPECT_TRUE(std::isnan(e.A));
  EXPECT_TRUE(std::isnan(e.B));
  EXPECT_TRUE(std::isnan(e.K));
  EXPECT_TRUE(std::isnan(e.ErrorA));
  EXPECT_TRUE(std::isnan(e.ErrorB));
  EXPECT_TRUE(std::isnan(e.ErrorK));
  EXPECT_TRUE(std::isnan(percent));
}

// Over every count triple of small pairs: no floating-point fault, finite
// estimates with K = A + B, and errors that are real and not negative.
TEST(EstimateFromCounts, EveryPossibleCountIsSafe) {
  for (int n = 1; n <= 120; ++n) {
    for (int ts = 0; ts <= n; ++ts) {
      for (int tv = 0; ts + tv <= n; ++tv) {
        std::feclearexcept(FE_ALL_EXCEPT);
        const DistanceEstimate e = EstimateFromCounts(ts, tv, n);
        const long double percent = PercentDifference(ts, tv, n);
        const int faults =
            std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
        SCOPED_TRACE(::testing::Message() << ts << " " << tv << " " << n);
        ASSERT_EQ(faults, 0);
        ASSERT_TRUE(percent >= 0 && percent <= 100);
        if (e.A == 100.0 && e.B == 100.0) {
          ASSERT_EQ(e.K, 200.0);
          continue;
        }
        ASSERT_TRUE(std::isfinite(e.A) && std::isfinite(e.B));
        ASSERT_EQ(e.K,
                  static_cast<double>(static_cast<long double>(e.A) + e.B));
        ASSERT_GE(e.B, 0.0);
        ASSERT_TRUE(e.ErrorA >= 0 && e.ErrorB >= 0 && e.ErrorK >= 0);
        ASSERT_TRUE(std::isfinite(e.ErrorA) && std::isfinite(e.ErrorB) &&
                    std::isfinite(e.ErrorK));
      }
    }
  }
}

TEST(PercentDifference, GivesThePercentOfDifferingSites) {
  struct Case {
    double transitions;
    double transversions;
    double sites;
    const char* text;
  };
  const Case cases[] = {
      {3, 2, 7, "71.43"},    {0, 0, 13, "0.00"},   {1, 0, 800, "0.13"},
      {0, 1, 8, "12.50"},    {5, 5, 10, "100.00"}, {1, 1, 3, "66.67"},
      {0, 1, 17999, "0.01"}, {0, 0, 0, "NAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::RealText(
                  PercentDifference(c.transitions, c.transversions, c.sites), 2)
                  .view(),
              c.text);
  }
}

TEST_F(EstimateTest, FailedWriteStopsWithRunTimeError) {
  report_file_.BindFile("/dev/full");
  report_file_.Create();
  // Five lines fill less than one buffer: the error comes from the pending
  // number, as it would after an earlier failed line of the block.
  text::SetIoError(text::kDiskFull);
  EXPECT_EXIT(EstimateDistance(report_file_, 1, 0, 10),
              ::testing::ExitedWithCode(text::kDiskFull), "");
}

}  // namespace
}  // namespace peltrix::analysis
