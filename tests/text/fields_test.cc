/*
 * Checks, byte for byte, how integers, text and real numbers are laid out in fields. Some tests
 * write through a TextOutput bound to a scripted terminal and compare the screen, while others
 * call RealText directly to look at digits, odd encodings and the floating-point environment. A
 * real value is rounded twice, first to 18 significant digits and then to the decimals asked for.
 * Large random samples are compared with two references, an exact big-integer model that has fixed
 * cases of its own and the C library's conversion. Rounding mode and exception flags outlive a
 * test, so tests that change them put them back.
 */
#include "text/fields.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "support/exact_real_reference.h"
#include "support/scripted_terminal.h"
#include "text/io_error.h"
#include "text/program_stop.h"
#include "text/text_output.h"

namespace peltrix::text {
namespace {

// A 64-bit mantissa marks the 80-bit extended format. Tests that rely on its range, spacing or bit
// layout skip themselves where long double is something else.
constexpr bool kExtended = std::numeric_limits<long double>::digits == 64;

// Hexadecimal form shows each bit of the mantissa, so a value named in a failure can be typed in
// again exactly. Rounded decimals could stand for several neighbours.
std::string Hex(long double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%La", value);
  return text;
}

// A literal without the suffix L is a double that is widened afterwards and keeps the double's
// error. That is why 0.1 at 18 decimals is expected as 0.100000000000000006.
struct RealCase {
  long double value;
  int width;
  int decimals;
  const char* expected;
};

class FieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Errors and breaks are noted outside the fixture, so one left by an earlier test would reach
    // this one's writes. Create opens the screen; an output that is not open stores
    // kFileNotOpenForOutput instead of writing.
    SetIoError(0);
    ClearBreak();
    screen_.BindDevice(terminal_);
    screen_.Create();
  }

  // What one write step put on the screen.
  template <typename Step>
  std::string Written(Step step) {
    // Clearing first leaves just this step's bytes in the result. No flush follows the step, so
    // its bytes must reach the terminal before the write returns.
    terminal_.ClearScreen();
    step(screen_);
    return terminal_.screen();
  }

  void ExpectRealFields(std::span<const RealCase> cases) {
    for (const RealCase& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << Hex(c.value) << " " << c.width << ":" << c.decimals);
      EXPECT_EQ(Written([&](TextOutput& out) {
                  WriteReal(out, c.value, c.width, c.decimals);
                }),
                c.expected);
    }
  }

  // Declared before screen_, which is bound to it, so that it is destroyed after screen_.
  testing::ScriptedTerminal terminal_;
  TextOutput screen_;
};

// ---------------------------------------------------------------------------
// Integer, text and character fields

TEST_F(FieldsTest, IntegerFieldsAlignRightAndAreNeverCut) {
  struct Case {
    std::int32_t value;
    int width;
    const char* expected;
  };
  // A width of zero or below adds no blanks. The smallest value is written as -2147483647 - 1
  // because 2147483648 does not fit an int and would give the literal a wider type.
  const Case cases[] = {
      {7, 3, "  7"},
      {1234, 3, "1234"},
      {-5, 0, "-5"},
      {-5, -3, "-5"},
      {0, 0, "0"},
      {0, 4, "   0"},
      {-10, 4, " -10"},
      {1000000, 0, "1000000"},
      {2147483647, 5, "2147483647"},
      {-2147483647 - 1, 0, "-2147483648"},
      {-2147483647 - 1, 12, " -2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << ":" << c.width);
    EXPECT_EQ(
        Written([&](TextOutput& out) { WriteInteger(out, c.value, c.width); }),
        c.expected);
  }
}

TEST_F(FieldsTest, TextAndCharacterFieldsAlignRightAndAreNeverCut) {
  const std::string twenty(20, 'x');
  const std::string raw("a\0\xff", 3);  // bytes go out as stored
  struct Case {
    std::string_view text;
    int width;
    std::string expected;
  };
  // Padding counts bytes, the zero byte included: raw has three, so width 4 puts one blank before
  // it.
  const Case cases[] = {
      {twenty, 17, twenty}, {"", 17, std::string(17, ' ')},
      {"", 0, ""},          {"ab", 5, "   ab"},
      {"ab", -7, "ab"},     {raw, 4, " " + raw},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "[" << c.text << "]:" << c.width);
    EXPECT_EQ(
        Written([&](TextOutput& out) { WriteText(out, c.text, c.width); }),
        c.expected);
  }
  EXPECT_EQ(Written([&](TextOutput& out) { WriteChar(out, 'Q', 0); }), "Q");
  EXPECT_EQ(Written([&](TextOutput& out) { WriteChar(out, '\0', 2); }),
            std::string(" \0", 2));
  EXPECT_EQ(Written([](TextOutput& out) { WriteLineEnd(out); }), "\r\n");
}

TEST_F(FieldsTest, ALineIsItsTextThenALineEndAndAFailureStaysPending) {
  EXPECT_EQ(Written([](TextOutput& out) { WriteLine(out, "  Peltrix"); }),
            "  Peltrix\r\n");
  EXPECT_EQ(Written([](TextOutput& out) { WriteLine(out, ""); }), "\r\n");
  TextOutput closed;
  WriteLine(closed, "lost");  // not open: the error is the caller's to see
  EXPECT_EQ(FetchIoError(), kFileNotOpenForOutput);
}

// ---------------------------------------------------------------------------
// Real fields, fixed cases

TEST_F(FieldsTest, RealFieldsRoundToEighteenDigitsThenToTheDecimals) {
  // Halves go away from zero at the decimals, so 0.125 gives 0.13. For 9.99e35 the 18 digits are
  // 998999999999999954 and zeros fill the remaining places. From 1e36 on the scientific form is
  // used with 17 decimals, whatever number was asked for. A NaN never shows its sign, while a zero
  // does.
  const RealCase cases[] = {
      {0.0L, 11, 4, "     0.0000"},
      {-0.0L, 11, 4, "    -0.0000"},
      {-0.00001, 11, 4, "    -0.0000"},
      {-0.00006, 11, 4, "    -0.0001"},
      {-0.12345, 11, 4, "    -0.1235"},
      {0.125, 6, 2, "  0.13"},
      {12.125, 6, 2, " 12.13"},
      // The double nearest 2.675 lies below it.
      {0x1.5666666666666p+1, 6, 2, "  2.67"},
      {99.996, 6, 2, "100.00"},
      {123456.78, 6, 2, "123456.78"},
      {0.012345, 10, 5, "   0.01235"},
      {0.0625, 8, 3, "   0.063"},
      {1.5, 7, 3, "  1.500"},
      {1e20, 11, 4, "100000000000000000000.0000"},
      {9.99e35, 11, 4, "998999999999999954000000000000000000.0000"},
      {1e40, 11, 4, " 1.00000000000000003E+0040"},
      {HUGE_VALL, 11, 4, "        INF"},
      {-HUGE_VALL, 11, 4, "       -INF"},
      {std::numeric_limits<long double>::quiet_NaN(), 11, 4, "        NAN"},
      {-std::numeric_limits<long double>::quiet_NaN(), 11, 4, "        NAN"},
      {-std::numeric_limits<double>::quiet_NaN(), 0, 2, "NAN"},
      {HUGE_VAL, 0, 4, "INF"},
  };
  ExpectRealFields(cases);
}

TEST_F(FieldsTest, RealFieldsAtTheEdgesOfTheFixedForm) {
  // Scientific text keeps a place for the sign, a blank where the value is positive, even at width
  // 0. With that place, the text of -DBL_MAX has 26 characters, so width 30 adds four blanks.
  const RealCase cases[] = {
      // Decimals clamp to 0..18.
      {2.5, 0, -3, "3"},
      {0.1, 0, 18, "0.100000000000000006"},
      {0.1, 0, 40, "0.100000000000000006"},
      // Half away from zero on the first digit that falls away; the sign
      // stays when the value rounds to zero.
      {-2.5, 0, 0, "-3"},
      {0.5, 0, 0, "1"},
      {0.49, 0, 0, "0"},
      {-0.49, 0, 0, "-0"},
      {0.0049, 0, 2, "0.00"},
      {0.005, 0, 2, "0.01"},
      // A carry out of the first digit makes a new leading 1.
      {9.9999, 0, 3, "10.000"},
      {999999.5, 0, 0, "1000000"},
      // Digits beyond the eighteenth print as zero.
      {123456789012345678901.0, 0, 1, "123456789012345684000.0"},
      // Either side of the scientific limit.
      {std::nextafter(1e36, 0.0), 0, 0, "999999999999999895000000000000000000"},
      {1e36, 0, 2, " 1.00000000000000004E+0036"},
      {-1e36, 0, 2, "-1.00000000000000004E+0036"},
      {-DBL_MAX, 30, 0, "    -1.79769313486231571E+0308"},
      // Double subnormals lie far above the extended format's smallest
      // normal number: they are small values, not zero.
      {DBL_TRUE_MIN, 0, 18, "0.000000000000000000"},
      {-DBL_TRUE_MIN, 0, 0, "-0"},
  };
  ExpectRealFields(cases);
}

TEST_F(FieldsTest, ExtendedValuesBelowTheSmallestNormalCountAsSignedZero) {
  if (!kExtended) GTEST_SKIP() << "long double is not the 80-bit format";
  const long double subnormal = LDBL_MIN / 4;
  // Had the division given zero, for instance where subnormals are flushed, the first two cases
  // would test plain zeros and prove nothing.
  ASSERT_GT(subnormal, 0.0L);
  const RealCase cases[] = {
      {subnormal, 0, 3, "0.000"},
      {-subnormal, 7, 3, " -0.000"},
      {std::numeric_limits<long double>::denorm_min(), 0, 0, "0"},
      {-std::numeric_limits<long double>::denorm_min(), 0, 0, "-0"},
      {-LDBL_MIN, 0, 2, "-0.00"},
      {LDBL_MAX, 0, 2, " 1.18973149535723177E+4932"},
  };
  ExpectRealFields(cases);
}

TEST_F(FieldsTest, ExtendedValueJustBelowHalfwayRoundsUpThroughEighteenDigits) {
  if (!kExtended) GTEST_SKIP() << "long double is not the 80-bit format";
  // Two units in the last place below 0.125 is 0.12499999999999999997...,
  // whose 18-digit form is the halfway value.
  const long double below = std::nextafter(std::nextafter(0.125L, 0.0L), 0.0L);
  // By contrast, 0.125 less 1e-18 is 0.124999999999999999, which 18 digits can hold. Its third
  // decimal stays 4, so it goes down to 0.12.
  const RealCase cases[] = {
      {below, 0, 2, "0.13"},
      {-below, 0, 2, "-0.13"},
      {0.125L - 1e-18L, 0, 2, "0.12"},
      {below, 0, 18, "0.125000000000000000"},
      // The extended value nearest 2.675 is also below it, but its 18
      // digits are 2.675 exactly.
      {2.675L, 6, 2, "  2.68"},
      {std::nextafter(1.0L, 2.0L), 0, 18, "1.000000000000000000"},
      // Rounding to 18 digits can carry a value up to 10^36.
      {std::nextafter(1e36L, 0.0L), 0, 0, " 1.00000000000000000E+0036"},
      {9.99999999999999999e35L, 0, 0, "999999999999999999000000000000000000"},
  };
  ExpectRealFields(cases);
}

// Encodings that the 80-bit format does not take as numbers.
TEST(RealText, InvalidExtendedEncodingsGiveNan) {
  if (!kExtended) GTEST_SKIP() << "long double is not the 80-bit format";
  struct Case {
    const char* name;
    std::uint64_t mantissa;
    std::uint16_t sign_exponent;
  };
  // The 80-bit format stores its leading one explicitly, in bit 63 of the mantissa. The first four
  // cases have a nonzero exponent with that bit clear, which makes them invalid. The last one has
  // the bit set and is a real NaN, signalling because bit 62 is clear.
  const Case cases[] = {
      {"pseudo-infinity", 0, 0x7fff},
      {"pseudo-NaN", 0x4000000000000000u, 0xffff},
      {"unnormal", 0x123456789u, 0x3fff},
      {"negative unnormal", 0, 0xbfff},
      {"signalling NaN", 0x8000000000000001u, 0x7fff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The value is put together from bytes because arithmetic does not produce these encodings.
    // The mantissa takes the first eight bytes, sign and exponent the next two, and the rest is
    // padding left at zero.
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &c.mantissa, 8);
    std::memcpy(bytes + 8, &c.sign_exponent, 2);
    long double value;
    std::memcpy(&value, bytes, sizeof value);
    EXPECT_EQ(RealText(value, 4).view(), "NAN");
  }
}

// ---------------------------------------------------------------------------
// The floating-point environment

const long double kAwkwardValues[] = {
    std::numeric_limits<long double>::quiet_NaN(),
    std::numeric_limits<long double>::signaling_NaN(),
    HUGE_VALL,
    -HUGE_VALL,
    LDBL_MAX,
    -1e40L,
    0.1L,
    LDBL_MIN / 8,
    -0.0L,
};

TEST(RealText, LeavesRoundingModeAndFlagsAsFound) {
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  const int flag_sets[] = {0, FE_INEXACT, FE_OVERFLOW | FE_DIVBYZERO};
  for (const int mode : modes) {
    for (const int flags : flag_sets) {
      SCOPED_TRACE(::testing::Message()
                   << "mode " << mode << " flags " << flags);
      // The flags are cleared after the mode is set and raised last, so that each round starts
      // with the chosen flags and none left from the round before.
      ASSERT_EQ(std::fesetround(mode), 0);
      std::feclearexcept(FE_ALL_EXCEPT);
      std::feraiseexcept(flags);
      for (const long double value : kAwkwardValues) {
        // The texts are thrown away; these calls are here only for what they might do to the mode
        // and the flags.
        for (const int decimals : {0, 4, 18}) (void)RealText(value, decimals);
      }
      // The digits are those rounded to nearest, whatever the mode.
      const std::string tenth(RealText(0.1, 18).view());
      const std::string third(RealText(-1.0L / 3, 18).view());
      // Mode and flags are read and then reset before the first EXPECT, so that the checks cannot
      // disturb the readings, and a failure does not leave an odd rounding mode to later tests.
      const int mode_after = std::fegetround();
      const int flags_after = std::fetestexcept(FE_ALL_EXCEPT);
      std::fesetround(FE_TONEAREST);
      std::feclearexcept(FE_ALL_EXCEPT);
      EXPECT_EQ(mode_after, mode);
      EXPECT_EQ(flags_after, flags);
      EXPECT_EQ(tenth, "0.100000000000000006");
      EXPECT_EQ(third, "-0.333333333333333333");
    }
  }
}

TEST(NearestRoundingHold, GivesNearestDigitsAndLeavesTheEnvironmentAsFound) {
  // Upward rounding and a raised overflow flag differ from the usual state, so a hold that
  // restored defaults instead of what it found would be noticed.
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  std::feclearexcept(FE_ALL_EXCEPT);
  std::feraiseexcept(FE_OVERFLOW);
  std::string tenth;
  std::string third;
  int mode_inside = -1;
  {
    const NearestRoundingHold hold;
    mode_inside = std::fegetround();
    {
      const NearestRoundingHold nested;
      tenth = std::string(RealText(0.1, 18).view());
    }
    // The inner hold has ended here while the outer one is still in force, so the end of a nested
    // hold must not spoil the digits that follow.
    third = std::string(RealText(-1.0L / 3, 18).view());
    for (const long double value : kAwkwardValues) {
      for (const int decimals : {0, 4, 18}) (void)RealText(value, decimals);
    }
  }
  const int mode_after = std::fegetround();
  const int flags_after = std::fetestexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TONEAREST);
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(mode_inside, FE_TONEAREST);
  EXPECT_EQ(tenth, "0.100000000000000006");
  EXPECT_EQ(third, "-0.333333333333333333");
  EXPECT_EQ(mode_after, FE_UPWARD);
  EXPECT_EQ(flags_after, FE_OVERFLOW);
}

TEST(RealTextDeathTest, RaisesNoTrapWhenExceptionsAreUnmasked) {
  // With the exceptions unmasked, one raised inside RealText would kill the child with a signal
  // instead of letting it exit with 0. The exit code also tells whether the same exceptions are
  // still unmasked afterwards. The child process keeps the changed mask away from other tests.
  EXPECT_EXIT(
      {
        feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW |
                       FE_INEXACT);
        for (const long double value : kAwkwardValues) {
          for (const int decimals : {0, 4, 18}) (void)RealText(value, decimals);
        }
        std::_Exit(fegetexcept() == (FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW |
                                     FE_UNDERFLOW | FE_INEXACT)
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Differential test against an exact decimal expansion

// The exact model of tests/support: big-integer arithmetic, no C library
// conversion.
std::string ReferenceText(long double value, int decimals) {
  const std::optional<std::string> text =
      peltrix::testing::ExactRealText(value, decimals);
  // ASSERT macros work only in functions that return void, so the failure is recorded here and an
  // empty text returned, which matches no real field.
  if (!text) {
    ADD_FAILURE() << "no exponent found for " << Hex(value);
    return "";
  }
  return *text;
}

using peltrix::testing::FromBits;

TEST(RealText, ReferenceAgreesWithHandCheckedValues) {
  // Guards the reference itself against a fault that the code shares.
  struct Case {
    long double value;
    int decimals;
    const char* expected;
  };
  const Case cases[] = {
      {0.125, 2, "0.13"},
      {0x1.5666666666666p+1, 2, "2.67"},
      {9.99e35, 4, "998999999999999954000000000000000000.0000"},
      {-1e40, 4, "-1.00000000000000003E+0040"},
      {0.1, 18, "0.100000000000000006"},
      {-0.00001, 4, "-0.0000"},
      {9.9999, 3, "10.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.value));
    EXPECT_EQ(ReferenceText(c.value, c.decimals), c.expected);
  }
}

TEST(RealText, ReferenceReadsEveryClassOfEncoding) {
  // The model's own reading of the 80-bit encodings, which the fuzzer
  // relies on.
  struct Case {
    const char* name;
    std::uint64_t mantissa;
    std::uint16_t sign_exponent;
    int decimals;
    const char* expected;
  };
  // The exponent is stored with 16383 added. For minus one eighth, 0xbffc is the sign bit and
  // 0x3ffc, or 16380, so the value is -1 times 2^-3, or -0.125, and two decimals give -0.13.
  const Case cases[] = {
      {"one", 0x8000000000000000u, 0x3fff, 4, "1.0000"},
      {"minus one eighth", 0x8000000000000000u, 0xbffc, 2, "-0.13"},
      {"zero", 0, 0, 2, "0.00"},
      {"negative zero", 0, 0x8000, 0, "-0"},
      {"denormal", 1, 0, 3, "0.000"},
      {"pseudo-denormal", 0x8000000000000001u, 0x8000, 2, "-0.00"},
      {"unnormal", 0x123456789u, 0x3fff, 4, "NAN"},
      {"infinity", 0x8000000000000000u, 0x7fff, 4, "INF"},
      {"negative infinity", 0x8000000000000000u, 0xffff, 4, "-INF"},
      {"pseudo-infinity", 0, 0x7fff, 4, "NAN"},
      {"quiet NaN", 0xc000000000000000u, 0xffff, 4, "NAN"},
      {"largest", 0xffffffffffffffffu, 0x7ffe, 2, " 1.18973149535723177E+4932"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(peltrix::testing::ExactRealTextOfBits(c.mantissa, c.sign_exponent,
                                                    c.decimals),
              c.expected);
  }
}

TEST(RealText, AgreesWithExactExpansionOverManyValues) {
  // The fixed seed gives the same samples on each run, so a failure can be repeated.
  std::mt19937_64 random(20240531);
  struct Sample {
    long double value;
    int decimals;
  };
  std::vector<Sample> samples;
  // The remainder by 19 gives 0 to 18, the full range of decimals that is not clamped.
  auto any_decimals = [&] { return static_cast<int>(random() % 19); };
  // The parameter is long double, so where that type is wider, the neighbours of a double passed
  // in lie much closer to it than the next double would.
  auto add_with_neighbours = [&](long double value, int decimals) {
    samples.push_back({value, decimals});
    samples.push_back({std::nextafter(value, 0.0L), decimals});
    samples.push_back({std::nextafter(value, HUGE_VALL), decimals});
  };

  // Random doubles of every magnitude, subnormals included.
  for (int i = 0; i < 60000; ++i) {
    std::uint64_t bits = random();
    // An exponent field of 0x7ff means infinity or NaN. Clearing bit 62, its top bit, leaves 0x3ff
    // and thus a finite value of magnitude 1 up to 2.
    if (((bits >> 52) & 0x7ff) == 0x7ff) bits &= ~(std::uint64_t{1} << 62);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    samples.push_back({value, any_decimals()});
  }
  // Doubles in the range of the fixed form.
  for (int i = 0; i < 30000; ++i) {
    const double fraction =
        std::ldexp(static_cast<double>(random() >> 11), -53);
    // Exponents run from -70 to 119 and the factor is at most 1, so values stay within 2^119,
    // about 6.6e35, just below the 1e36 where the scientific form begins.
    const int exponent = static_cast<int>(random() % 190) - 70;
    samples.push_back(
        {std::ldexp(0.5 + fraction / 2, exponent), any_decimals()});
  }
  if (kExtended) {
    // Random extended values of every magnitude.
    for (int i = 0; i < 70000; ++i) {
      // Bit 63 is the explicit leading one, without which the encoding would be invalid. The
      // exponent runs from 1 to 32766, leaving out 0 for zeros and subnormals and 32767 for
      // infinities and NaNs.
      const std::uint64_t mantissa = random() | (std::uint64_t{1} << 63);
      const auto exponent = static_cast<std::uint16_t>(1 + random() % 32766);
      const auto sign = static_cast<std::uint16_t>((random() & 1) << 15);
      samples.push_back({FromBits(mantissa, sign | exponent), any_decimals()});
    }
    // Extended values in the range of the fixed form.
    for (int i = 0; i < 30000; ++i) {
      const std::uint64_t mantissa = random() | (std::uint64_t{1} << 63);
      // 16383 is the bias, so values start at 2^-70 and end just under 2^120, which is about
      // 1.3e36. The largest ones therefore cross into the scientific form.
      const auto exponent =
          static_cast<std::uint16_t>(16383 - 70 + random() % 190);
      samples.push_back({FromBits(mantissa, exponent), any_decimals()});
    }
  }
  // Exactly halfway at 2 to 5 decimals: t / 2^(d+1) with t odd ends in the
  // digit 5 at decimal d + 1. Also the values nearest a decimal halfway
  // point, and the neighbours of both.
  for (int d = 2; d <= 5; ++d) {
    for (int i = 0; i < 2500; ++i) {
      // Shifts of 13 to 62 leave between 51 and 2 bits, which gives long and short values alike.
      // Setting the lowest bit makes t odd: with d = 2, t = 1 gives 1/8 = 0.125, halfway between
      // 0.12 and 0.13.
      const std::uint64_t t = (random() >> (13 + random() % 50)) | 1;
      const long double halfway =
          std::ldexp(static_cast<long double>(t), -(d + 1));
      add_with_neighbours(halfway, d);
      add_with_neighbours(static_cast<double>(halfway), d);

      char text[48];
      // The 5 is appended as the last digit: 12 with d = 2 gives "125e-3", again 0.125. Most such
      // decimals have no exact binary value, so the nearest one lies to one side of the halfway
      // point.
      std::snprintf(text, sizeof text, "%llu5e-%d",
                    static_cast<unsigned long long>(random() % 1000000000000u),
                    d + 1);
      add_with_neighbours(std::strtold(text, nullptr), d);
      add_with_neighbours(std::strtod(text, nullptr), d);
    }
  }
  // Each of the 10000 rounds above adds 12 samples. With the 90000 doubles this makes 210000, so
  // the bound holds even where the extended values are left out.
  ASSERT_GE(samples.size(), 200000u);

  int failures = 0;
  for (const Sample& s : samples) {
    const std::string expected = ReferenceText(s.value, s.decimals);
    const FieldText field = RealText(s.value, s.decimals);
    // The counter goes up only on a mismatch, and each mismatch is counted, but no more than 20
    // are printed.
    if (field.view() != expected && ++failures <= 20) {
      ADD_FAILURE() << Hex(s.value) << " at " << s.decimals << " decimals: ["
                    << field.view() << "], expected [" << expected << "]";
    }
  }
  EXPECT_EQ(failures, 0) << "of " << samples.size() << " values";
}

// ---------------------------------------------------------------------------
// The double path against the C library's long double conversion

// Doubles whose exact value has 19 significant digits, the last a 5: halfway
// between two 18-digit values, where the rounding must go to the even one.
// m * 2^-k has k decimals and m * 5^k as its digits.
std::vector<double> EighteenDigitTies(std::mt19937_64& random, int count) {
  std::vector<double> ties;
  __extension__ typedef unsigned __int128 Wide;
  const Wide low = static_cast<Wide>(1000000000000000000u);  // 10^18
  const Wide high = low * 10;
  const Wide mantissa_limit = Wide{1} << 53;
  while (static_cast<int>(ties.size()) < count) {
    // For k of 1 or 2 the range below is empty, since m would have to be at least 10^18 / 25 = 4 *
    // 10^16, above 2^53. At k = 27 only m = 1 is left, as 5^27 is about 7.45 * 10^18.
    const int k = 1 + static_cast<int>(random() % 27);
    Wide five = 1;
    for (int i = 0; i < k; ++i) five *= 5;
    // The odd m with 10^18 <= m * 5^k < 10^19 and m < 2^53.
    const Wide first = ((low + five - 1) / five) | 1;
    // Below 2^53 each m is exact as a double, and scaling by a power of two keeps it so. An odd m
    // times a power of five is odd too, and so ends in 5.
    const Wide last = std::min((high - 1) / five, mantissa_limit - 1);
    if (first > last) continue;
    // Counts the odd numbers from first, which is odd, up to last, which need not be: 1 to 6 gives
    // 5 / 2 + 1 = 3, for 1, 3 and 5.
    const auto odd_count = static_cast<std::uint64_t>((last - first) / 2 + 1);
    const auto m =
        static_cast<std::uint64_t>(first + 2 * Wide{random() % odd_count});
    ties.push_back(std::ldexp(static_cast<double>(m), -k));
  }
  return ties;
}

TEST(RealText, DoubleTiesAtEighteenDigitsRoundToEven) {
  std::mt19937_64 random(1848);
  const std::vector<double> ties = EighteenDigitTies(random, 20000);
  // The model of tests/support, no C library conversion, for the ties and
  // their neighbours; a tie must be one for the test to mean anything.
  int failures = 0;
  for (const double tie : ties) {
    // Ties go to the even digit, but a neighbour is already off the halfway point and must go to
    // its nearer side.
    for (const double value :
         {tie, std::nextafter(tie, 0.0), std::nextafter(tie, HUGE_VAL)}) {
      const int decimals = static_cast<int>(random() % 19);
      const std::string expected = ReferenceText(value, decimals);
      if (RealText(value, decimals).view() != expected && ++failures <= 20) {
        ADD_FAILURE() << Hex(value) << " at " << decimals << " decimals";
      }
    }
    // A digit, the point, 18 more digits and a four-character exponent make 24 characters, so
    // index 19 is the nineteenth digit, the 5 that makes the tie. Reading the text back must give
    // the same double.
    char text[64];
    std::snprintf(text, sizeof text, "%.18e", tie);
    ASSERT_EQ(std::strlen(text), 24u) << text;
    ASSERT_EQ(text[19], '5') << text;
    ASSERT_EQ(std::strtod(text, nullptr), tie) << text;
  }
  EXPECT_EQ(failures, 0);
}

TEST(RealText, DoubleDigitsAreThoseOfTheLibraryOverMillionsOfValues) {
  std::mt19937_64 random(777);
  int failures = 0;
  std::size_t compared = 0;
  auto compare = [&](double value, int decimals) {
    ++compared;
    const FieldText field = RealText(value, decimals);
    const FieldText reference = RealTextByLibrary(value, decimals);
    if (field.view() != reference.view() && ++failures <= 20) {
      ADD_FAILURE() << Hex(value) << " at " << decimals << " decimals: ["
                    << field.view() << "], the library's [" << reference.view()
                    << "]";
    }
  };
  auto any_decimals = [&] { return static_cast<int>(random() % 19); };
  // Every bit pattern class: random doubles of every magnitude and sign,
  // subnormals, infinities and NaNs included.
  for (int i = 0; i < 1500000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    compare(value, any_decimals());
  }
  // The magnitudes the report and matrices show, where the decimals cut.
  for (int i = 0; i < 1000000; ++i) {
    const double fraction =
        std::ldexp(static_cast<double>(random() >> 11), -53);
    // Exponents of -60 to 79 keep these values at or below about 6e23, so all of them take the
    // fixed form.
    const int exponent = static_cast<int>(random() % 140) - 60;
    const double value = std::ldexp(0.5 + fraction / 2, exponent);
    compare(random() & 1 ? -value : value, any_decimals());
  }
  // Halfway at 18 digits, and next to it.
  for (const double tie : EighteenDigitTies(random, 200000)) {
    compare(tie, any_decimals());
    compare(std::nextafter(tie, 0.0), any_decimals());
    compare(std::nextafter(tie, HUGE_VAL), any_decimals());
  }
  // Next to the powers of ten, where rounding adds a digit; halfway at the
  // decimals, k / 10^d + 5 / 10^(d+1) and its neighbours; the edges of the
  // fixed form.
  for (int e = -330; e <= 310; ++e) {
    char text[32];
    std::snprintf(text, sizeof text, "1e%d", e);
    double value = std::strtod(text, nullptr);
    // Goes 40 doubles down so that the 80 steps up pass over the power of ten itself. At the ends
    // of the range strtod gives 0 or infinity: from 0 the walk down stays put and the walk up runs
    // through the smallest subnormals, while from infinity it covers the largest doubles.
    for (int step = 0; step < 40; ++step) value = std::nextafter(value, 0.0);
    for (int step = 0; step < 80; ++step) {
      for (int decimals = 0; decimals <= 18; ++decimals) {
        compare(value, decimals);
      }
      value = std::nextafter(value, HUGE_VAL);
    }
  }
  for (int d = 0; d <= 18; ++d) {
    for (int i = 0; i < 20000; ++i) {
      char text[64];
      // With d = 0, a 7 gives "75e-1", or 7.5, halfway between two whole numbers. The double
      // nearest to such a decimal may lie on either side, so both neighbours are compared as well.
      std::snprintf(text, sizeof text, "%llu5e-%d",
                    static_cast<unsigned long long>(random() % 100000000u),
                    d + 1);
      const double value = std::strtod(text, nullptr);
      compare(value, d);
      compare(std::nextafter(value, 0.0), d);
      compare(std::nextafter(value, HUGE_VAL), d);
    }
  }
  for (const double value :
       {0.0, -0.0, DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MAX, -DBL_MAX,
        1e36, std::nextafter(1e36, 0.0), -1e36, HUGE_VAL, -HUGE_VAL,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::signaling_NaN(), 100.0, 0.5, 0.05}) {
    // -1 and 19 lie just outside the range of decimals, so both conversions must clamp them alike.
    for (int decimals = -1; decimals <= 19; ++decimals) {
      compare(value, decimals);
    }
  }
  // The loops above make about 5.2 million comparisons; the bound catches a loop that was cut down
  // or skipped by mistake.
  EXPECT_GE(compared, 3000000u);
  EXPECT_EQ(failures, 0) << "of " << compared << " values";
}

}  // namespace
}  // namespace peltrix::text
