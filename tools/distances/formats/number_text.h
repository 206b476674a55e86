#ifndef PELTRIX_TOOLS_DISTANCES_FORMATS_NUMBER_TEXT_H_
#define PELTRIX_TOOLS_DISTANCES_FORMATS_NUMBER_TEXT_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/call_site.h"

// Numbers written straight into a buffer: the digits of a count and the
// shortest text of a double, for the rows of the table; the program's
// fixed-point real fields, for the matrix file and the report, with the
// field sink that writes the program's layouts into a string; and the
// exact fixed-point fields of the PHYLIP matrices.
namespace peltrix::dist {

// What PutCount may touch past `at`: its text is shorter, but it may store
// (and leave) bytes up to this far.
inline constexpr std::size_t kCountRoom = 24;

// Writes the decimal digits of `value` at `at`; gives the end of the text.
char* PutCount(char* at, std::uint64_t value);

// What PutShortest may touch past `at`: its text has at most 24
// characters ("-2.2250738585072014e-308"), but it may store (and leave)
// bytes up to this far.
inline constexpr std::size_t kShortestRoom = 32;

// Writes the shortest text that reads back to `value` at `at`; gives its
// end. The characters of std::to_chars: the fewest digits, and of those
// the nearest to the value (ties to even), in fixed or scientific form,
// whichever is shorter (fixed on a tie); a whole number in fixed form has
// its exact digits. Made without the library's conversion but for the
// infinities and NaNs.
char* PutShortest(char* at, double value);

// Appends the text of PutShortest, "NA" for a NaN.
void AppendShortest(std::string& out, double value);

// Appends the program's real field of `value` with `decimals` decimals,
// right-aligned in `width` and never cut: the same characters as
// text::RealText(value, decimals) padded to `width`, made for the common
// magnitudes without the C library's conversion.
void AppendRealField(std::string& out, double value, int width, int decimals);

// The program's real field of any `value`: AppendRealField for a double,
// the C library's conversion of text::RealText for a true extended value.
void AppendRealField(std::string& out, long double value, int width,
                     int decimals);

// The most decimals AppendExactField writes: as many significant digits as
// a double needs to be told apart from every other.
inline constexpr int kMaxExactDecimals =
    std::numeric_limits<double>::max_digits10;

// Appends the fixed-point text of the exact binary value of `value` rounded
// to nearest, ties to even, to `decimals` decimals (0 to
// kMaxExactDecimals), right-aligned in `width` and never cut: the
// characters of std::to_chars(value, std::chars_format::fixed, decimals),
// but with no "-" in front of a text of zeros. Made for magnitudes below
// 2^53 without the library's conversion.
void AppendExactField(std::string& out, double value, int width, int decimals);

// The most characters of an exact field besides its blanks (a double's
// integer of 309 digits with a sign, a point and its decimals), with the
// bytes PutExactField may store past them.
inline constexpr std::size_t kExactFieldText = 400;

// Writes the field of AppendExactField at `at`, which has room for
// max(width, 0) + kExactFieldText bytes; gives its end.
char* PutExactField(char* at, double value, int width, int decimals);

// The field sink (text/field_sink.h) that appends the fields to a string:
// the same bytes as the program's checked text output gives them. Nothing
// it does can fail, so the places of the calls are not used.
class StringFieldSink {
 public:
  explicit StringFieldSink(std::string& out) : out_(out) {}

  void Text(std::string_view text, int width, text::CallSite = {}) {
    Pad(text.size(), width);
    out_ += text;
  }
  template <std::integral Number>
  void Integer(Number value, int width, text::CallSite = {}) {
    char digits[kCountRoom + 1];
    char* at = digits;
    auto magnitude = static_cast<std::make_unsigned_t<Number>>(value);
    if constexpr (std::is_signed_v<Number>) {
      if (value < 0) {
        *at++ = '-';
        magnitude = static_cast<std::make_unsigned_t<Number>>(0 - magnitude);
      }
    }
    at = PutCount(at, magnitude);
    const auto size = static_cast<std::size_t>(at - digits);
    Pad(size, width);
    out_.append(digits, size);
  }
  void Real(long double value, int width, int decimals, text::CallSite = {}) {
    AppendRealField(out_, value, width, decimals);
  }
  template <typename Values>
  void IntegerList(const Values& values, std::string_view separator,
                   text::CallSite = {}) {
    for (const auto value : values) {
      Integer(value, 0);
      out_ += separator;
    }
  }
  void LineEnd(text::CallSite = {}) { out_ += "\r\n"; }

 private:
  void Pad(std::size_t size, int width) {
    if (width > 0 && size < static_cast<std::size_t>(width))
      out_.append(static_cast<std::size_t>(width) - size, ' ');
  }

  std::string& out_;
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_FORMATS_NUMBER_TEXT_H_
