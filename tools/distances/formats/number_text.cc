#include "distances/formats/number_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "text/fields.h"

namespace peltrix::dist {
namespace {

constexpr std::uint64_t kPowersOfTen[] = {1ULL,
                                          10ULL,
                                          100ULL,
                                          1000ULL,
                                          10000ULL,
                                          100000ULL,
                                          1000000ULL,
                                          10000000ULL,
                                          100000000ULL,
                                          1000000000ULL,
                                          10000000000ULL,
                                          100000000000ULL,
                                          1000000000000ULL,
                                          10000000000000ULL,
                                          100000000000000ULL,
                                          1000000000000000ULL,
                                          10000000000000000ULL,
                                          100000000000000000ULL,
                                          1000000000000000000ULL,
                                          10000000000000000000ULL};

// The number of decimal digits of `value`.
int DigitCount(std::uint64_t value) {
  // Setting the lowest bit changes no count (no power of ten above 1 is
  // odd) and gives 0 its one digit.
  value |= 1;
  // bit_width * log10(2): the count, or one less.
  const int guess = (static_cast<int>(std::bit_width(value)) * 1233) >> 12;
  return guess + (value >= kPowersOfTen[guess] ? 1 : 0);
}

// The eight digits of `value` (below 10^8), zeros in front, as the bytes
// of a word in memory order: the halves, their halves and theirs are split
// side by side in the lanes of one 64-bit number.
std::uint64_t EightDigits(std::uint32_t value) {
  const std::uint64_t fours =
      (value / 10000) | (static_cast<std::uint64_t>(value % 10000) << 32);
  // x / 100 as x * 10486 >> 20, exact below 10^4, in each 32-bit lane.
  const std::uint64_t high_pairs =
      ((fours * 10486) >> 20) & ((std::uint64_t{0x7f} << 32) | 0x7f);
  const std::uint64_t pairs = ((fours - 100 * high_pairs) << 16) + high_pairs;
  // x / 10 as x * 103 >> 10, exact below 100, in each 16-bit lane.
  std::uint64_t digits = ((pairs * 103) >> 10) & 0x000f000f000f000fULL;
  digits += (pairs - 10 * digits) << 8;
  digits += 0x3030303030303030ULL;
  if constexpr (std::endian::native == std::endian::big)
    digits = __builtin_bswap64(digits);
  return digits;
}

// Writes `value`, below 10^digits, as `digits` (1 to 8) digits, and
// stores up to 8 bytes.
void PutShortDigits(char* at, std::uint32_t value, int digits) {
  std::uint64_t word = EightDigits(value);
  // The leading zeros out of the eight.
  if constexpr (std::endian::native == std::endian::little) {
    word >>= 8 * (8 - digits);
  } else {
    word <<= 8 * (8 - digits);
  }
  std::memcpy(at, &word, sizeof word);
}

// Writes `value`, below 10^digits, as `digits` (1 to 20) digits, zeros in
// front, storing up to 8 bytes past them.
// Inlined: a call for each of the millions of cells of a matrix costs more
// than its digits.
[[gnu::always_inline]] inline void PutDigits(char* at, std::uint64_t value,
                                             int digits) {
  constexpr std::uint64_t kEight = 100000000;
  if (digits <= 8) {
    PutShortDigits(at, static_cast<std::uint32_t>(value), digits);
  } else if (digits <= 16) {
    PutShortDigits(at, static_cast<std::uint32_t>(value / kEight), digits - 8);
    PutShortDigits(at + digits - 8, static_cast<std::uint32_t>(value % kEight),
                   8);
  } else {
    const std::uint64_t rest = value % (kEight * kEight);
    PutShortDigits(at, static_cast<std::uint32_t>(value / (kEight * kEight)),
                   digits - 16);
    PutShortDigits(at + digits - 16, static_cast<std::uint32_t>(rest / kEight),
                   8);
    PutShortDigits(at + digits - 8, static_cast<std::uint32_t>(rest % kEight),
                   8);
  }
}

}  // namespace

char* PutCount(char* at, std::uint64_t value) {
  const int digits = DigitCount(value);
  PutDigits(at, value, digits);
  return at + digits;
}

namespace {

__extension__ typedef unsigned __int128 Wide;

// 10^power as a wide number, for powers up to 38.
Wide WidePowerOfTen(int power) {
  const int low = std::min(power, 19);
  return Wide{kPowersOfTen[low]} * kPowersOfTen[power - low];
}

// The fast path of the real field covers these magnitudes (below, the
// numbers of FixedDigits fit in 128 bits).
constexpr double kFixedLowest = 1e-4;
constexpr double kFixedBeyond = 1e6;

// The real field's fixed form of a double `magnitude` within the fast
// path's range, as RealText makes it: the value rounded to 18 significant
// digits (to nearest, ties to even, from its exact binary value), then half
// away from zero to `decimals` (0 to 18) on those digits. Gives the value
// times 10^decimals.
Wide FixedDigits(double magnitude, int decimals) {
  // magnitude = mantissa / 2^shift exactly.
  int binary_exponent = 0;
  const double fraction = std::frexp(magnitude, &binary_exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int shift = 53 - binary_exponent;  // 33 to 66 here
  // The decimal exponent of the first digit: from the binary one,
  // floor((binary_exponent - 1) * log10(2)), which is the exponent or one
  // less; made exact below.
  int exponent = ((binary_exponent - 1) * 1233) >> 12;
  std::uint64_t digits = 0;  // the 18 significant digits
  for (;;) {
    // mantissa * 10^(17 - exponent) < 2^53 * 10^22 < 2^128 (the exponent
    // is at least -4, and its guess at most one off).
    const Wide scaled = Wide{mantissa} * WidePowerOfTen(17 - exponent);
    const Wide whole = scaled >> shift;
    if (whole < kPowersOfTen[17]) {
      --exponent;
      continue;
    }
    if (whole >= kPowersOfTen[18]) {
      ++exponent;
      continue;
    }
    digits = static_cast<std::uint64_t>(whole);
    const Wide rest = scaled - (whole << shift);
    const Wide half = Wide{1} << (shift - 1);
    if (rest > half || (rest == half && (digits & 1) != 0)) ++digits;
    if (digits == kPowersOfTen[18]) {
      digits = kPowersOfTen[17];
      ++exponent;
    }
    break;
  }
  // digits * 10^(exponent - 17) to `decimals` decimals: `dropped` digits
  // fall away, the first of them rounding the rest.
  const int dropped = 17 - exponent - decimals;
  if (dropped <= 0) return Wide{digits} * kPowersOfTen[-dropped];
  if (dropped > 18) return 0;
  const std::uint64_t kept = digits / kPowersOfTen[dropped];
  const std::uint64_t first = digits / kPowersOfTen[dropped - 1] % 10;
  return kept + (first >= 5 ? 1 : 0);
}

// Appends `text` right-aligned in `width`, never cut.
void AppendPadded(std::string& out, std::string_view text, int width) {
  if (width > 0 && text.size() < static_cast<std::size_t>(width))
    out.append(static_cast<std::size_t>(width) - text.size(), ' ');
  out += text;
}

// value / 10^power, for each power: by a constant, which the compiler
// makes a multiplication, where a division by a power only known at run
// time takes a slow instruction.
template <std::size_t Power>
std::uint64_t DividedByPowerOfTen(std::uint64_t value) {
  return value / kPowersOfTen[Power];
}
template <std::size_t... Powers>
constexpr auto DividersOf(std::index_sequence<Powers...>) {
  return std::array<std::uint64_t (*)(std::uint64_t), sizeof...(Powers)>{
      &DividedByPowerOfTen<Powers>...};
}
constexpr auto kDividedByPowerOfTen =
    DividersOf(std::make_index_sequence<std::size(kPowersOfTen)>());

// The most a field of PutFixed holds besides its blanks: a sign, 19
// digits, the point and 18 decimals; and the bytes PutDigits (or the
// blanks) may store past them.
constexpr int kFixedText = 39;
constexpr int kPastText = 16;

// Writes `fixed` / 10^decimals (decimals 0 to 18), the integer part below
// 10^19, as a fixed-point field right-aligned in `width`, "-" in front when
// `negative`, at `at`, which has room for max(width, kFixedText) +
// kPastText bytes; gives its end.
char* PutFixed(char* at, bool negative, Wide fixed, int width, int decimals) {
  const std::uint64_t unit = kPowersOfTen[decimals];
  std::uint64_t whole = 0;
  std::uint64_t part = 0;
  if (fixed >> 64 == 0) {
    // The common case, without the wide division or any division.
    whole = kDividedByPowerOfTen[decimals](static_cast<std::uint64_t>(fixed));
    part = static_cast<std::uint64_t>(fixed) - whole * unit;
  } else {
    whole = static_cast<std::uint64_t>(fixed / unit);
    part = static_cast<std::uint64_t>(fixed % unit);
  }
  const int digits = DigitCount(whole);
  const int length =
      (negative ? 1 : 0) + digits + (decimals > 0 ? 1 : 0) + decimals;
  if (width > length) {
    // Up to 16 blanks, the usual case, in two stores.
    if (width - length <= 16) {
      constexpr std::array<char, 16> kBlanks = {' ', ' ', ' ', ' ', ' ', ' ',
                                                ' ', ' ', ' ', ' ', ' ', ' ',
                                                ' ', ' ', ' ', ' '};
      std::memcpy(at, kBlanks.data(), kBlanks.size());
    } else {
      std::memset(at, ' ', static_cast<std::size_t>(width - length));
    }
    at += width - length;
  }
  if (negative) *at++ = '-';
  PutDigits(at, whole, digits);
  at += digits;
  if (decimals > 0) {
    *at++ = '.';
    PutDigits(at, part, decimals);
    at += decimals;
  }
  return at;
}

// The widths whose blanks the Append functions make with the digits.
constexpr int kMostBufferedWidth = 64;

// Appends the field that `put(at, width)` writes at `at`, which has room
// for max(width, 0) + Room bytes, giving its end: made whole in a buffer
// up to kMostBufferedWidth, else made without blanks and padded.
template <std::size_t Room, typename Put>
void AppendPut(std::string& out, int width, const Put& put) {
  char text[kMostBufferedWidth + Room];
  if (width <= kMostBufferedWidth) {
    out.append(text, put(text, width));
    return;
  }
  const char* const end = put(text, 0);
  AppendPadded(
      out, std::string_view(text, static_cast<std::size_t>(end - text)), width);
}

// Appends the field of PutFixed.
void AppendFixed(std::string& out, bool negative, Wide fixed, int width,
                 int decimals) {
  AppendPut<kFixedText + kPastText>(out, width, [&](char* at, int room_width) {
    return PutFixed(at, negative, fixed, room_width, decimals);
  });
}

}  // namespace

void AppendRealField(std::string& out, double value, int width, int decimals) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= kFixedLowest && magnitude < kFixedBeyond) ||
      decimals < 0 || decimals > 18) {
    AppendPadded(out, text::RealText(value, decimals).view(), width);
    return;
  }
  const Wide fixed = FixedDigits(magnitude, decimals);
  AppendFixed(out, std::signbit(value), fixed, width, decimals);
}

char* PutExactField(char* at, double value, int width, int decimals) {
  const double magnitude = std::fabs(value);
  if (magnitude < 0x1p53 && decimals >= 0 && decimals <= kMaxExactDecimals) {
    // magnitude = mantissa / 2^shift exactly, and the field is the nearest
    // integer to mantissa * 10^decimals / 2^shift, ties to even, as the
    // correctly rounded conversion gives it. Below 2^53 the shift is at
    // least 0.
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const auto biased = static_cast<int>(bits >> 52);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int shift = 1074;  // a subnormal number
    if (biased != 0) {
      mantissa |= std::uint64_t{1} << 52;
      shift = 1075 - biased;
    }
    Wide fixed = 0;
    // mantissa * 10^17 < 2^110: from a shift of 112 on, below a quarter.
    if (mantissa != 0 && shift < 112) {
      const Wide scaled = Wide{mantissa} * kPowersOfTen[decimals];
      fixed = scaled >> shift;
      if (shift > 0) {
        const Wide rest = scaled - (fixed << shift);
        const Wide half = Wide{1} << (shift - 1);
        if (rest > half || (rest == half && (fixed & 1) != 0)) ++fixed;
      }
    }
    return PutFixed(at, std::signbit(value) && fixed != 0, fixed, width,
                    decimals);
  }
  // The rest: an integer of up to 309 digits, or not a number.
  char text[kExactFieldText];
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                    std::clamp(decimals, 0, kMaxExactDecimals));
  std::string_view field(text, static_cast<std::size_t>(result.ptr - text));
  if (field.size() > 1 && field.front() == '-' &&
      field.find_first_not_of("0.", 1) == std::string_view::npos) {
    field.remove_prefix(1);
  }
  if (width > 0 && field.size() < static_cast<std::size_t>(width)) {
    const std::size_t blanks = static_cast<std::size_t>(width) - field.size();
    std::memset(at, ' ', blanks);
    at += blanks;
  }
  return std::copy(field.begin(), field.end(), at);
}

void AppendExactField(std::string& out, double value, int width, int decimals) {
  AppendPut<kExactFieldText>(out, width, [&](char* at, int room_width) {
    return PutExactField(at, value, room_width, decimals);
  });
}

void AppendRealField(std::string& out, long double value, int width,
                     int decimals) {
  const auto narrow = static_cast<double>(value);
  if (static_cast<long double>(narrow) == value) {
    // A double (the distances are): the same text, made faster.
    AppendRealField(out, narrow, width, decimals);
    return;
  }
  AppendPadded(out, text::RealText(value, decimals).view(), width);
}

namespace {

// Writes the whole number `magnitude` (below 10^22) at `at`, storing up
// to 8 bytes past its digits; gives its end.
char* PutWholeNumber(char* at, double magnitude) {
  if (magnitude < 0x1p64)
    return PutCount(at, static_cast<std::uint64_t>(magnitude));
  // mantissa * 2^shift, with a shift of 12 or more.
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const std::uint64_t mantissa =
      (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const Wide whole = Wide{mantissa} << (static_cast<int>(bits >> 52) - 1075);
  constexpr std::uint64_t kSixteen = 10000000000000000ULL;
  at = PutCount(at, static_cast<std::uint64_t>(whole / kSixteen));
  PutDigits(at, static_cast<std::uint64_t>(whole % kSixteen), 16);
  return at + 16;
}

}  // namespace

char* PutShortest(char* at, double value) {
  if (!std::isfinite(value))
    return std::to_chars(at, at + kShortestRoom, value).ptr;
  if (std::signbit(value)) *at++ = '-';
  const double magnitude = std::fabs(value);
  if (magnitude == 0) {
    *at = '0';
    return at + 1;
  }
  // The shortest digits: significand * 10^exponent, the significand
  // without trailing zeros.
  const auto decimal = fmt::detail::dragonbox::to_decimal(magnitude);
  const std::uint64_t significand = decimal.significand;
  const int exponent = decimal.exponent;
  const int digits = DigitCount(significand);
  // The exponent of the scientific form, d.ddde+XX, with two digits or
  // three.
  const int power = exponent + digits - 1;
  const int scientific_length =
      digits + (digits > 1 ? 1 : 0) + (power <= -100 || power >= 100 ? 5 : 4);
  // The whole digits of the fixed form.
  const int whole_digits = digits + exponent;
  int fixed_length = 2 - exponent;  // "0.", zeros and the digits
  if (exponent >= 0) {
    fixed_length = whole_digits;
  } else if (whole_digits > 0) {
    fixed_length = digits + 1;
  }
  if (fixed_length <= scientific_length) {
    if (exponent >= 0) {
      // Only a whole number has no decimals in its shortest form. It is
      // written with the digits of its exact value, which above 2^53 are
      // not the significand's with zeros; it is below 10^22, as a longer
      // one is shorter in scientific form.
      return PutWholeNumber(at, magnitude);
    }
    if (whole_digits > 0) {
      const int decimals = digits - whole_digits;
      const std::uint64_t whole = kDividedByPowerOfTen[decimals](significand);
      PutDigits(at, whole, whole_digits);
      at += whole_digits;
      *at++ = '.';
      PutDigits(at, significand - whole * kPowersOfTen[decimals], decimals);
      return at + decimals;
    }
    // Up to three zeros after the point, with the fixed form no longer.
    const int zeros = -whole_digits;
    constexpr std::string_view kZeros = "0.000";
    std::memcpy(at, kZeros.data(), kZeros.size());
    PutDigits(at + 2 + zeros, significand, digits);
    return at + 2 + zeros + digits;
  }
  // The first digit, the point if more follow (else the "e" covers it),
  // then the exponent.
  PutDigits(at + 1, significand, digits);
  at[0] = at[1];
  at[1] = '.';
  at += digits + (digits > 1 ? 1 : 0);
  *at++ = 'e';
  *at++ = power < 0 ? '-' : '+';
  const int shown = power < 0 ? -power : power;
  const int shown_digits = shown >= 100 ? 3 : 2;
  PutDigits(at, static_cast<std::uint64_t>(shown), shown_digits);
  return at + shown_digits;
}

void AppendShortest(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NA";
    return;
  }
  char text[kShortestRoom];
  out.append(text, PutShortest(text, value));
}

}  // namespace peltrix::dist
