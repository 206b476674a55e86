// The counts and the shortest text of doubles against std::to_chars, and
// the real fields and the string field sink against the program's, which
// they must match character for character.
#include "distances/formats/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "store/sequence_table.h"
#include "support/escape_bytes.h"
#include "support/temp_dir.h"
#include "text/field_sink.h"
#include "text/fields.h"
#include "text/io_error.h"
#include "text/text_output.h"

namespace peltrix::dist {
namespace {

// The values at the edges of the fast path and of the two forms.
std::vector<double> EdgeValues() {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                0.1,
                                0.5,
                                1e-5,
                                1.5e-5,
                                0.0001,
                                0.00012345,
                                123000,
                                1e14,
                                1.2e15,
                                0x1p52,
                                0x1p53,
                                0x1p53 - 1,
                                0x1p53 + 2,
                                9007199254740991.0,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::epsilon(),
                                std::numeric_limits<double>::infinity(),
                                46.430722358026,
                                0.5081120473959383,
                                0.00896849981858445};
  // For each power of ten this adds the value, its neighbours on both sides, and 3 and 9.5 times
  // it. The neighbours sit where the number of digits, and so the exponent or the length, changes.
  for (int power = -8; power <= 18; ++power) {
    const double ten = std::pow(10.0, power);
    for (const double value : {ten, std::nextafter(ten, 0.0),
                               std::nextafter(ten, 1e300), 3 * ten, 9.5 * ten})
      values.push_back(value);
  }
  // The size is taken before the loop because the loop makes the vector grow; testing against
  // values.size() would never end.
  const std::size_t positive = values.size();
  for (std::size_t k = 0; k < positive; ++k) values.push_back(-values[k]);
  return values;
}

TEST(NumberTextTest, CountMatchesToChars) {
  std::vector<std::uint64_t> values = {
      0, std::numeric_limits<std::uint64_t>::max()};
  // The last step makes `ten` 10^19, which still fits in 64 bits, so the loop ends without
  // overflow. Each power is tried with its neighbours because the number of digits changes there:
  // 999 has three, 1000 has four.
  for (std::uint64_t ten = 1; ten <= 1000000000000000000ULL; ten *= 10) {
    values.insert(values.end(), {ten - 1, ten, ten + 1, 2 * ten});
  }
  std::mt19937_64 random(7);
  for (int k = 0; k < 100000; ++k)
    values.push_back(random() >> (random() % 64));
  for (const std::uint64_t value : values) {
    // The largest count, 18446744073709551615, has 20 digits, so 24 characters are enough.
    char expected[24];
    char written[kCountRoom];
    const std::size_t expected_size = static_cast<std::size_t>(
        std::to_chars(expected, expected + sizeof expected, value).ptr -
        expected);
    EXPECT_EQ(std::string(written, PutCount(written, value)),
              std::string(expected, expected_size));
  }
}

// Checks that PutShortest writes the bytes of std::to_chars for `value`,
// failing the test on the first few mismatches; counts them.
void CheckShortest(double value, int& mismatches) {
  // The library writes into the same room as PutShortest gets. If its text did not fit, `ec` would
  // be set and the value would count as a mismatch, so kShortestRoom is tested as well.
  char expected[kShortestRoom];
  char written[kShortestRoom];
  const std::to_chars_result result =
      std::to_chars(expected, expected + sizeof expected, value);
  char* const end = PutShortest(written, value);
  const auto size = static_cast<std::size_t>(result.ptr - expected);
  if (result.ec == std::errc() &&
      static_cast<std::size_t>(end - written) == size &&
      std::memcmp(written, expected, size) == 0)
    return;
  // Mismatches are all counted but only ten are printed, as millions of values pass through here.
  // The bits are shown in hex because they name the double exactly, even if its printed text is
  // the thing in doubt.
  if (++mismatches <= 10) {
    ADD_FAILURE() << std::hex << std::bit_cast<std::uint64_t>(value) << ": "
                  << std::string(written, end) << " against "
                  << std::string(expected, result.ptr);
  }
}

TEST(NumberTextTest, ShortestIsTheLibrarysText) {
  // The forms, the choice between them at equal lengths, the most digits
  // before a point, and whole numbers beyond 2^53 written with their exact
  // digits.
  const struct {
    // The shorter form wins, and the plain one at equal lengths: 0.0001 would take 6 characters
    // against 5 for 1e-04, but 0.00012 and 1.2e-04 both take 7, so the point form stays. In the
    // same way 10000 stays plain and 100000 becomes 1e+05.
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.001, "0.001"},
      {0.0001, "1e-04"},
      {0.00012, "0.00012"},
      {0.000123, "0.000123"},
      {1.5e-5, "1.5e-05"},
      {123.45, "123.45"},
      {0x1p52 - 0.5, "4503599627370495.5"},
      {-46.5, "-46.5"},
      {1e4, "10000"},
      {1e5, "1e+05"},
      {1.2e6, "1200000"},
      {1.2e7, "1.2e+07"},
      {1e22, "1e+22"},
      {123456789012345680000.0, "123456789012345683968"},
      {0x1p70, "1180591620717411303424"},
      {-0x1p70, "-1180591620717411303424"},
      {1.2345678901234568e+29, "1.2345678901234568e+29"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases) {
    char text[kShortestRoom];
    EXPECT_EQ(std::string(text, PutShortest(text, c.value)), c.text);
  }

  std::vector<double> values = EdgeValues();
  for (int power = -7; power <= 23; ++power) {
    // Reading the power from its decimal text gives the double that the text names, with no error
    // from computing pow.
    const double ten = std::stod("1e" + std::to_string(power));
    double below = ten;
    double above = ten;
    // Takes the three nearest doubles on each side of the power, where the shortest text changes
    // from one or two digits to many.
    for (int step = 0; step < 3; ++step) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1e300);
      values.insert(values.end(), {below, above});
    }
    values.push_back(ten);
  }
  // Whole numbers about 2^53, where the spacing of the doubles passes 1.
  for (int k = -64; k <= 64; ++k) values.push_back(0x1p53 + k);
  // Every power of two, whose lower neighbour is nearer than its upper.
  for (std::uint64_t biased = 0; biased < 2047; ++biased)
    values.push_back(std::bit_cast<double>(biased << 52));
  int mismatches = 0;
  for (const double value : values) {
    // Both signs are tried here, so values that EdgeValues already gives with both are checked
    // twice, which does no harm.
    CheckShortest(value, mismatches);
    CheckShortest(-value, mismatches);
  }

  std::mt19937_64 random(23);
  // Any bits (the NaNs left to the callers); few binary digits, which put
  // decimal values exactly halfway between two shortest candidates; and
  // the ranges of the program's figures.
  for (int k = 0; k < 3000000; ++k) {
    // Random bits reach the whole range of exponents, subnormals and infinities included, which
    // drawing from an interval would hardly do.
    const auto any = std::bit_cast<double>(random());
    if (!std::isnan(any)) CheckShortest(any, mismatches);
  }
  for (int k = 0; k < 500000; ++k) {
    // The number itself says how many of its low bits are cleared, from 0 to 52. With 52 cleared
    // nothing is left of the fraction and the value is a power of two; a NaN can become an
    // infinity that way, so infinities are left out below.
    const std::uint64_t bits = random();
    const auto value =
        std::bit_cast<double>(bits & ~((std::uint64_t{1} << (bits % 53)) - 1));
    if (std::isfinite(value)) CheckShortest(value, mismatches);
  }
  // Percentages from 0 to 100, and values from 10^-6 to 10 spread evenly over their exponents, so
  // that small ones come up as often as large ones.
  std::uniform_real_distribution<double> percent(0.0, 100.0);
  std::uniform_real_distribution<double> power(-6.0, 1.0);
  for (int k = 0; k < 500000; ++k) {
    CheckShortest(percent(random), mismatches);
    CheckShortest(std::pow(10.0, power(random)), mismatches);
  }
  EXPECT_EQ(mismatches, 0);
}

// NaN is written as NA, while infinities keep the library's text with their sign.
TEST(NumberTextTest, AppendShortestWritesNaAndTheText) {
  std::string out;
  AppendShortest(out, std::numeric_limits<double>::quiet_NaN());
  out += ' ';
  AppendShortest(out, -std::numeric_limits<double>::infinity());
  out += ' ';
  AppendShortest(out, 0.25);
  out += ' ';
  AppendShortest(out, 1e-7);
  EXPECT_EQ(out, "NA -inf 0.25 1e-07");
}

TEST(NumberTextTest, RealFieldMatchesTheProgramsField) {
  // RealText gives the number without padding, so blanks are put in front up to the width. Text
  // that is already as wide or wider is left whole: a width of 0 means no padding, never a cut.
  const auto expected = [](double value, int width, int decimals) {
    const text::FieldText field = text::RealText(value, decimals);
    std::string out;
    if (field.size < static_cast<std::size_t>(width))
      out.append(static_cast<std::size_t>(width) - field.size, ' ');
    out.append(field.view());
    return out;
  };
  std::vector<double> values = EdgeValues();
  // Halves at the decimals, nines that carry, values at the range's ends.
  for (const double value :
       {0.0005, 0.00049999999999999999, 0.9999995, 9.9999995, 0.1234565,
        1.0000005, 999999.9999999, 0.0001, 0.00009999, 1e6, 2.5, 0.125, 0.0625,
        1.5e-4, 123456.5, 0.3333333333333333, 0.6666666666666666})
    values.insert(values.end(), {value, -value});
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> power(-6.0, 8.0);
  for (int k = 0; k < 100000; ++k) {
    // The exponent is drawn evenly from -6 to 8, so fields with zeros behind the point and fields
    // wider than their width both occur.
    const double value = std::pow(10.0, power(random));
    values.push_back(random() % 2 == 0 ? value : -value);
    // Values with few binary digits sit on the halves of the decimals.
    values.push_back(static_cast<double>(random() % 100000) / 1024.0);
  }
  int mismatches = 0;
  for (const double value : values) {
    // The pairs go from common table fields to the odd ones: no width, no decimals, a negative
    // number of decimals, and more decimals than a double has digits.
    for (const auto& [width, decimals] :
         {std::pair{10, 6}, std::pair{7, 3}, std::pair{8, 3}, std::pair{0, 0},
          std::pair{4, 1}, std::pair{22, 18}, std::pair{12, 9},
          std::pair{5, -1}, std::pair{30, 25}}) {
      std::string written;
      AppendRealField(written, value, width, decimals);
      // The count goes up only on a mismatch, since && stops at equal texts. It merely limits the
      // output to ten reports; the first of them already fails the test.
      if (written != expected(value, width, decimals) && ++mismatches <= 10) {
        ADD_FAILURE() << value << " " << width << " " << decimals << ": "
                      << written << " against "
                      << expected(value, width, decimals);
      }
    }
  }
}

TEST(NumberTextTest, ExactFieldIsTheLibrarysFixedTextWithoutNegativeZero) {
  // Builds the field from std::to_chars in two steps whose order matters: first the sign of a zero
  // is removed, then blanks are added. So -1e-9 with 3 decimals goes from "-0.000" to "0.000" and
  // gets three blanks for a width of 8, not two.
  const auto expected = [](double value, int width, int decimals) {
    // The largest double has 309 digits before the point; with a sign and the point, 400
    // characters leave room for 89 decimals.
    char text[400];
    std::string field(text, std::to_chars(text, text + sizeof text, value,
                                          std::chars_format::fixed, decimals)
                                .ptr);
    // Only a text with nothing but zeros and the point behind the minus loses its sign. -0.0004 at
    // 3 decimals becomes "0.000", while -0.0005 gives "-0.001" and keeps it.
    if (field.front() == '-' &&
        field.find_first_not_of("0.", 1) == std::string::npos)
      field.erase(0, 1);
    if (field.size() < static_cast<std::size_t>(width))
      field.insert(0, static_cast<std::size_t>(width) - field.size(), ' ');
    return field;
  };
  // The text at the ends of the fast path, ties at the last decimal
  // (rounded to even), and what used to come out wrong.
  const struct {
    // 0.125 and 0.375 are exact in binary, so both are true ties at 2 decimals and go to the even
    // digit, 0.12 and 0.38. -0.0005 is no tie: its nearest double lies a little further from zero,
    // so it rounds to -0.001.
    double value;
    int width;
    int decimals;
    const char* text;
  } cases[] = {
      {-1e-9, 8, 3, "   0.000"},
      {-0.0, 0, 6, "0.000000"},
      {-0.0004, 0, 3, "0.000"},
      {-0.0005, 0, 3, "-0.001"},
      {0.125, 0, 2, "0.12"},
      {0.375, 0, 2, "0.38"},
      {2.5, 0, 0, "2"},
      {3.5, 0, 0, "4"},
      {1e30, 0, 1, "1000000000000000019884624838656.0"},
      {0x1p53, 0, 0, "9007199254740992"},
      {0x1p53 - 1, 0, 1, "9007199254740991.0"},
      {-1e300, 0, 0,
       "-10000000000000000525047602552044202487044685811081591549158541155"
       "118024579889081957863713750804478640437044438328838781769425232353"
       "604305756447921847867069828483872009265758037378302337947880900593"
       "689532349707999450811190389676408800746527427801424945792587888200"
       "56842838115669472196386865459400540160"},
  };
  for (const auto& c : cases) {
    std::string written;
    AppendExactField(written, c.value, c.width, c.decimals);
    EXPECT_EQ(written, c.text) << c.value << " " << c.decimals;
  }

  std::vector<double> values = EdgeValues();
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> power(-20.0, 17.0);
  for (int k = 0; k < 100000; ++k) {
    const std::uint64_t bits = random();
    double any = 0;
    // Copies the bits into a double to reach the whole range; NaNs and infinities, which have no
    // fixed decimals, are then left out.
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
    const double value = std::pow(10.0, power(random));
    values.push_back(random() % 2 == 0 ? value : -value);
    // Few binary digits: ties at every number of decimals.
    values.push_back(static_cast<double>(random() % 100000) / 1024.0);
    // A fraction over 65536 has up to 16 decimals and ends in 5, so it can be a tie at up to 15:
    // -1/65536 is -0.0000152587890625. Being small and negative, many of these also round to zero
    // and must lose their sign.
    values.push_back(-static_cast<double>(random() % 1000) / 65536.0);
  }
  int mismatches = 0;
  for (const double value : values) {
    // EdgeValues brings infinities with it, and this test is about finite numbers only.
    if (!std::isfinite(value)) continue;
    for (int decimals = 0; decimals <= kMaxExactDecimals; ++decimals) {
      std::string written;
      // A value below 10 takes two characters more than its decimals, so a width of decimals + 4
      // leaves it blanks to fill, while larger values fill the field or run over it.
      AppendExactField(written, value, decimals + 4, decimals);
      if (written != expected(value, decimals + 4, decimals) &&
          ++mismatches <= 10) {
        ADD_FAILURE() << value << " with " << decimals << ": " << written
                      << " against " << expected(value, decimals + 4, decimals);
      }
    }
  }
}

// The steps of every kind, with the values at the edges of each field.
template <typename Sink>
void WriteEveryKindOfField(Sink& out) {
  using namespace std::string_literals;
  // Takes in a width of zero, text shorter than its width, empty text and text longer than its
  // width.
  for (const auto& [text, width] :
       {std::pair{"abc", 0}, std::pair{"abc", 5}, std::pair{"", 7},
        std::pair{"longer than its width", 4}}) {
    out.Text(text, width);
  }
  // The `s` suffix makes a std::string that keeps the zero byte; a plain literal would end there.
  // The control bytes should come out as '?'.
  store::WriteName(out, "bell\x07 zero\0 esc\x1b[0m del\x7f"s, 40);
  out.LineEnd();
  // The integers come in several types and signs, so the sink is tried with each type as well as
  // with values wider than their field.
  out.Integer(std::int16_t{-5}, 3);
  out.Integer(std::numeric_limits<std::int32_t>::min(), 0);
  out.Integer(0, 4);
  out.Integer(std::uint16_t{65535}, 7);
  out.Integer(std::size_t{1234567}, 3);
  out.LineEnd();
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double infinity = std::numeric_limits<long double>::infinity();
  // Besides ties and special values, some round up into a longer number: 99.996 with 2 decimals
  // becomes 100.00, which just fills the width of 6.
  for (const long double value :
       {0.0L, -0.0L, 0.125L, 12.125L, 2.675L, 99.996L, 1e20L, 1e40L, nan,
        infinity, -infinity, 1.0L / 3, -2.0L / 3, 1e-4000L,
        std::numeric_limits<long double>::max(),
        static_cast<long double>(std::nextafter(0.0005, 0.0))}) {
    for (const auto& [width, decimals] :
         {std::pair{11, 4}, std::pair{6, 2}, std::pair{7, 3}, std::pair{0, 0},
          std::pair{10, 18}}) {
      out.Real(value, width, decimals);
    }
    out.LineEnd();
  }
}

TEST(StringFieldSink, WritesTheBytesOfTheProgramsCheckedOutputs) {
  peltrix::testing::TempDir dir;
  std::string written;
  StringFieldSink sink(written);
  WriteEveryKindOfField(sink);
  // The same list goes to the string sink and to the checked file sink; the line sink does not get
  // it, so its two texts are compared without it.
  const std::vector<std::int16_t> runs = {1, 22, -3, 32767, 0};
  sink.IntegerList(runs, " ");
  sink.LineEnd();
  std::string lines_written;
  StringFieldSink lines_sink(lines_written);
  WriteEveryKindOfField(lines_sink);

  text::TextOutput file;
  file.BindFile(dir.File("fields"));
  file.Create();
  text::CheckedFieldSink checked(file);
  WriteEveryKindOfField(checked);
  checked.IntegerList(runs, " ");
  checked.LineEnd();
  // The file is closed before it is read back, so that nothing written is still waiting in a
  // buffer.
  file.Close();
  text::TextOutput lines_file;
  lines_file.BindFile(dir.File("lines"));
  lines_file.Create();
  text::CheckedLineSink lines(lines_file);
  WriteEveryKindOfField(lines);
  lines_file.Close();
  // If writing had failed, the comparisons below would only show its effects, so the test ends
  // here instead.
  ASSERT_EQ(text::FetchIoError(), 0);

  using peltrix::testing::EscapeBytes;
  using peltrix::testing::ReadFileBytes;
  // Control bytes are escaped on both sides, so that a failure prints text that can be read.
  EXPECT_EQ(EscapeBytes(written),
            EscapeBytes(ReadFileBytes(dir.File("fields"))));
  EXPECT_EQ(EscapeBytes(lines_written),
            EscapeBytes(ReadFileBytes(dir.File("lines"))));
  // Equal bytes alone would also pass if both sides let control bytes through; this checks that
  // they were replaced.
  EXPECT_NE(written.find("bell? zero? esc?[0m del?"), std::string::npos);
}

}  // namespace
}  // namespace peltrix::dist
