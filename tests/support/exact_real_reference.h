#ifndef PELTRIX_TESTS_SUPPORT_EXACT_REAL_REFERENCE_H_
#define PELTRIX_TESTS_SUPPORT_EXACT_REAL_REFERENCE_H_

#include <cstdint>
#include <optional>
#include <string>

// An independent model of the real field's text, worked out with exact
// big-integer arithmetic instead of the C library's conversion: the value
// m * 2^e is rounded to 18 significant digits from the exact rational, then
// the 18-digit value is rounded half up to the decimals by integer
// arithmetic. Slow, and meant only to check the field writer against.
namespace peltrix::testing {

// m * 2^e (m > 0) rounded to nearest, ties to even, as
// digits * 10^(exponent - 17) with 10^17 <= digits < 10^18.
struct EighteenDigits {
  std::uint64_t digits = 0;
  int exponent = 0;
};
std::optional<EighteenDigits> ExactEighteenDigits(std::uint64_t m, int e);

// The text of the real field for `value` with `decimals` decimals (0 to 18;
// the caller clamps), without alignment: "INF", "-INF", "NAN", a signed
// fixed form, or the 26-character scientific form from 10^36 on. Values
// below the smallest normal extended number count as (signed) zero. Empty
// only when the reference itself fails to find the digits.
std::optional<std::string> ExactRealText(long double value, int decimals);

// The same for an 80-bit extended encoding given as its 64-bit significand
// (with the explicit integer bit, 63) and its sign-and-exponent word, read
// from the bits alone. Encodings the hardware rejects as operands
// (unnormals, pseudo-infinities, pseudo-NaNs) give "NAN"; a pseudo-denormal
// (exponent 0 with the integer bit set) stands for m * 2^-16445, which is
// not below the smallest normal number.
std::optional<std::string> ExactRealTextOfBits(std::uint64_t mantissa,
                                               std::uint16_t sign_exponent,
                                               int decimals);

// The long double whose 80-bit encoding is the given one; the padding bytes
// of the type are zero.
long double FromBits(std::uint64_t mantissa, std::uint16_t sign_exponent);

}  // namespace peltrix::testing

#endif  // PELTRIX_TESTS_SUPPORT_EXACT_REAL_REFERENCE_H_
