#include "number_text.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace peltrix::dist {
namespace {

constexpr char kDigitPairs[] =
    "000102030405060708091011121314151617181920212223242526272829"
    "303132333435363738394041424344454647484950515253545556575859"
    "606162636465666768697071727374757677787980818283848586878889"
    "90919293949596979899";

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
void PutDigits(char* at, std::uint64_t value, int digits) {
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

// The fast path covers these magnitudes: the decimal exponent of the
// scientific form has two digits, and an integer value's shortest digits
// padded with zeros are its exact digits.
constexpr double kFastLowest = 1e-5;
constexpr double kFastBeyond = 0x1p53;

}  // namespace

char* PutCount(char* at, std::uint64_t value) {
  const int digits = DigitCount(value);
  PutDigits(at, value, digits);
  return at + digits;
}

char* PutShortest(char* at, double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= kFastLowest && magnitude < kFastBeyond))
    return std::to_chars(at, at + kShortestRoom, value).ptr;
  // The shortest decimal that reads back as `magnitude`, the nearest of
  // them when there are several: significand * 10^exponent.
  const auto decimal = fmt::detail::dragonbox::to_decimal(magnitude);
  std::uint64_t significand = decimal.significand;
  int exponent = decimal.exponent;
  while (significand % 10 == 0) {
    significand /= 10;
    ++exponent;
  }
  const int count = DigitCount(significand);
  // The exponent of the scientific form d.ddd, between -5 and 15 here.
  const int power = exponent + count - 1;
  // std::to_chars writes whichever of the fixed and the scientific forms
  // is shorter, the fixed one when they are as long.
  const int scientific_size = count + (count > 1 ? 1 : 0) + 4;
  int fixed_size = 0;
  if (power >= count - 1) {
    fixed_size = power + 1;
  } else if (power >= 0) {
    fixed_size = count + 1;
  } else {
    fixed_size = count + 1 - power;
  }
  if (value < 0) *at++ = '-';
  // The digits are written in their places, the point between them.
  if (fixed_size <= scientific_size) {
    if (power >= count - 1) {
      // An integer: its digits, then zeros (at most 15).
      PutDigits(at, significand, count);
      std::memset(at + count, '0', 16);
    } else if (power >= 0) {
      // The point after the first power + 1 digits.
      const std::uint64_t scale = kPowersOfTen[count - power - 1];
      PutDigits(at, significand / scale, power + 1);
      at[power + 1] = '.';
      PutDigits(at + power + 2, significand % scale, count - power - 1);
    } else {
      // 0. and -power - 1 zeros (at most 4) in front of the digits.
      std::memcpy(at, "0.0000", 6);
      PutDigits(at + 1 - power, significand, count);
    }
    return at + fixed_size;
  }
  const std::uint64_t scale = kPowersOfTen[count - 1];
  at[0] = static_cast<char>('0' + significand / scale);
  if (count > 1) {
    at[1] = '.';
    PutDigits(at + 2, significand % scale, count - 1);
    at += count + 1;
  } else {
    at += 1;
  }
  at[0] = 'e';
  at[1] = power < 0 ? '-' : '+';
  std::memcpy(at + 2, kDigitPairs + (power < 0 ? -power : power) * 2, 2);
  return at + 4;
}

}  // namespace peltrix::dist
