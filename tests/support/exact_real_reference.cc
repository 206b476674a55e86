/*
 * Works out the decimal text of a real from an integer significand and a binary exponent, to which
 * both text functions reduce finite nonzero input. ExactEighteenDigits writes the value as a ratio
 * of two BigInt numbers and finds its 18-digit quotient, and Format rounds that quotient to the
 * requested decimals. Within the digit search, floating point supplies starting guesses and exact
 * comparisons settle the digits.
 */
#include "support/exact_real_reference.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace peltrix::testing {
namespace {

// Unsigned big integer, 32-bit limbs, least significant first.
class BigInt {
 public:
  explicit BigInt(std::uint64_t value = 0) {
    limbs_.push_back(static_cast<std::uint32_t>(value));
    limbs_.push_back(static_cast<std::uint32_t>(value >> 32));
    Trim();
  }

  // Moves the bits within limbs first, then adds whole zero limbs at the low end: 40 bits are a
  // shift by 8 and one limb. The count must not be negative.
  void ShiftLeft(int bits) {
    const int words = bits / 32;
    const int rest = bits % 32;
    if (rest != 0) {
      std::uint32_t carry = 0;
      for (std::uint32_t& limb : limbs_) {
        const std::uint32_t next = limb >> (32 - rest);
        limb = (limb << rest) | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), static_cast<std::size_t>(words), 0u);
    Trim();
  }

  // Multiplies by each half of the factor; the product of the upper half moves up one limb, which
  // is times 2^32, before the two are added.
  BigInt Times(std::uint64_t factor) const {
    BigInt result = Times32(static_cast<std::uint32_t>(factor));
    BigInt high = Times32(static_cast<std::uint32_t>(factor >> 32));
    high.limbs_.insert(high.limbs_.begin(), 0u);
    result.Add(high);
    return result;
  }

  BigInt Times(const BigInt& other) const {
    BigInt result;
    result.limbs_.assign(limbs_.size() + other.limbs_.size(), 0u);
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < other.limbs_.size(); ++j) {
        // The largest sum, (2^32 - 1)^2 + 2 * (2^32 - 1), is 2^64 - 1, so t cannot overflow.
        const std::uint64_t t = std::uint64_t{limbs_[i]} * other.limbs_[j] +
                                result.limbs_[i + j] + carry;
        result.limbs_[i + j] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
      }
      result.limbs_[i + other.limbs_.size()] =
          static_cast<std::uint32_t>(carry);
    }
    result.Trim();
    return result;
  }

  // A close approximation of this / other, for values whose quotient fits
  // well inside 64 bits.
  long double ApproxQuotient(const BigInt& other) const {
    int shift_a = 0;
    int shift_b = 0;
    const long double a = Top(&shift_a);
    const long double b = other.Top(&shift_b);
    return std::ldexp(a / b, shift_a - shift_b);
  }

  // A longer number counts as larger, so neither operand may carry zero limbs at the top.
  friend int Compare(const BigInt& a, const BigInt& b) {
    if (a.limbs_.size() != b.limbs_.size()) {
      return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    }
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  BigInt Times32(std::uint32_t factor) const {
    BigInt result;
    result.limbs_.resize(limbs_.size() + 1);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint64_t t = std::uint64_t{limbs_[i]} * factor + carry;
      result.limbs_[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    result.limbs_[limbs_.size()] = static_cast<std::uint32_t>(carry);
    result.Trim();
    return result;
  }

  void Add(const BigInt& other) {
    if (limbs_.size() < other.limbs_.size()) limbs_.resize(other.limbs_.size());
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint64_t t = std::uint64_t{limbs_[i]} + carry +
                              (i < other.limbs_.size() ? other.limbs_[i] : 0);
      limbs_[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  // The top three limbs as a value, and the power of two they stand for.
  long double Top(int* shift) const {
    long double top = 0;
    const std::size_t n = limbs_.size();
    const std::size_t from = n > 3 ? n - 3 : 0;
    for (std::size_t i = n; i-- > from;) top = top * 4294967296.0L + limbs_[i];
    *shift = static_cast<int>(from * 32);
    return top;
  }

  void Trim() {
    while (limbs_.size() > 1 && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<std::uint32_t> limbs_;
};

// The table of powers grows on demand and lasts between calls; the returned reference holds only
// until a later call makes the vector grow.
const BigInt& PowerOfFive(int n) {
  static std::vector<BigInt> powers{BigInt(1)};
  while (static_cast<int>(powers.size()) <= n) {
    powers.push_back(powers.back().Times(5));
  }
  return powers[static_cast<std::size_t>(n)];
}

constexpr std::uint64_t kTen17 = 100000000000000000u;
constexpr std::uint64_t kTen18 = 1000000000000000000u;
constexpr int kExtendedBias = 16383;
constexpr int kSignificandBits = 64;

// The text from the sign and the 18 digits (none for a value that counts as
// zero), by integer arithmetic.
std::string Format(bool negative, const EighteenDigits* value, int decimals) {
  const std::uint64_t n = value != nullptr ? value->digits : 0;
  const int exponent = value != nullptr ? value->exponent : 0;
  if (n != 0 && exponent >= 36) {
    const std::string digits = std::to_string(n);
    char tail[16];
    std::snprintf(tail, sizeof tail, "E+%04d", exponent);
    return (negative ? "-" : " ") + digits.substr(0, 1) + "." +
           digits.substr(1) + tail;
  }
  // n * 10^(exponent - 17) in units of 10^-decimals, rounded half up.
  const int scale = exponent - 17 + decimals;
  // With digits 125500000000000000, exponent 0 and two decimals, scale is -15: adding half of
  // 10^15 and dividing gives 126, shown as 1.26.
  std::string units;
  if (n == 0) {
    units = "0";
  } else if (scale >= 0) {
    units =
        std::to_string(n) + std::string(static_cast<std::size_t>(scale), '0');
  } else if (-scale >= 19) {
    // n is below 10^18, so it is under a tenth of a unit. The cut also keeps the divisor in the
    // last branch to at most 10^18.
    units = "0";
  } else {
    std::uint64_t divisor = 1;
    for (int k = 0; k < -scale; ++k) divisor *= 10;
    units = std::to_string((n + divisor / 2) / divisor);
  }
  // Leaves at least one digit before the point: 5 units with two decimals become 005, then 0.05.
  if (units.size() < static_cast<std::size_t>(decimals) + 1) {
    units.insert(0, static_cast<std::size_t>(decimals) + 1 - units.size(), '0');
  }
  if (decimals > 0) {
    units.insert(units.size() - static_cast<std::size_t>(decimals), ".");
  }
  // A negative value that rounds to zero keeps its sign, as in -0.00.
  return (negative ? "-" : "") + units;
}

std::optional<std::string> FormatDigitsOf(bool negative, std::uint64_t m, int e,
                                          int decimals) {
  const std::optional<EighteenDigits> digits = ExactEighteenDigits(m, e);
  if (!digits) return std::nullopt;
  return Format(negative, &*digits, decimals);
}

}  // namespace

std::optional<EighteenDigits> ExactEighteenDigits(std::uint64_t m, int e) {
  if (m == 0) return std::nullopt;
  // A first guess of the decimal exponent, corrected below.
  int decimal_exponent =
      static_cast<int>(std::floor(std::log10(static_cast<long double>(m)) +
                                  e * 0.301029995663981195213738894724493027L));
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The quotient sought is m * 2^e / 10^q. Since 10^q is 2^q * 5^q, the powers of two go in by
    // shifts and those of five by products, each on the side where its exponent is not negative.
    // For m = 1 and e = 0, q is -17 and a becomes 2^17 * 5^17 = 10^17 over b = 1.
    const int q = decimal_exponent - 17;
    BigInt a(m);
    BigInt b(1);
    if (e - q >= 0) {
      a.ShiftLeft(e - q);
    } else {
      b.ShiftLeft(q - e);
    }
    if (q >= 0) {
      b = b.Times(PowerOfFive(q));
    } else {
      a = a.Times(PowerOfFive(-q));
    }
    // n = floor(a / b), found from an estimate and corrected exactly.
    const long double estimate = a.ApproxQuotient(b);
    // The limits are wider than the 18-digit range, so an estimate near its edge goes on to the
    // exact test, yet narrow enough for the conversion to 64 bits to fit.
    if (estimate < 0.5L * kTen17) {
      --decimal_exponent;
      continue;
    }
    if (estimate > 2.0L * kTen18) {
      ++decimal_exponent;
      continue;
    }
    // After the two loops b * n <= a < b * (n + 1) holds, whichever side the estimate erred on.
    auto n = static_cast<std::uint64_t>(estimate);
    while (n > 0 && Compare(b.Times(n), a) > 0) --n;
    while (Compare(b.Times(n + 1), a) <= 0) ++n;
    if (n < kTen17) {
      --decimal_exponent;
      continue;
    }
    if (n >= kTen18) {
      ++decimal_exponent;
      continue;
    }
    // Compare the remainder with one half: 2a against b (2n + 1).
    BigInt twice_a = a;
    twice_a.ShiftLeft(1);
    const int half = Compare(twice_a, b.Times(2 * n + 1));
    if (half > 0 || (half == 0 && n % 2 == 1)) ++n;
    // Rounding up eighteen nines gives 10^18, one digit too many; 10^17 with the next exponent is
    // the same value.
    if (n == kTen18) {
      n = kTen17;
      ++decimal_exponent;
    }
    return EighteenDigits{n, decimal_exponent};
  }
  return std::nullopt;
}

std::optional<std::string> ExactRealText(long double value, int decimals) {
  if (std::isnan(value)) return "NAN";
  const bool negative = std::signbit(value);
  if (std::isinf(value)) return negative ? "-INF" : "INF";
  const long double magnitude = std::fabs(value);
  if (!(magnitude >= LDBL_MIN)) return Format(negative, nullptr, decimals);
  int binary_exponent = 0;
  // frexp gives a fraction from 0.5 up to but not including 1, so scaling by 2^64 sets the top bit
  // of m: 1.0 is 0.5 * 2^1, hence m = 2^63 with exponent -63.
  const long double fraction = std::frexp(magnitude, &binary_exponent);
  const auto m =
      static_cast<std::uint64_t>(std::ldexp(fraction, kSignificandBits));
  return FormatDigitsOf(negative, m, binary_exponent - kSignificandBits,
                        decimals);
}

std::optional<std::string> ExactRealTextOfBits(std::uint64_t mantissa,
                                               std::uint16_t sign_exponent,
                                               int decimals) {
  const bool negative = (sign_exponent & 0x8000u) != 0;
  const int exponent = sign_exponent & 0x7fff;
  const bool integer_bit = (mantissa >> 63) != 0;
  if (exponent == 0x7fff) {
    // The shift drops the integer bit and leaves the fraction, which must be zero for an infinity.
    if (!integer_bit || (mantissa << 1) != 0) return "NAN";
    return negative ? "-INF" : "INF";
  }
  if (exponent == 0) {
    // Zero and the denormals lie below the smallest normal number.
    if (!integer_bit) return Format(negative, nullptr, decimals);
    return FormatDigitsOf(negative, mantissa,
                          1 - kExtendedBias - (kSignificandBits - 1), decimals);
  }
  if (!integer_bit) return "NAN";  // an unnormal
  // The significand counts units of its lowest bit, 63 places below the point: for 1.0 the
  // exponent field is 16383 and the exponent passed on is -63.
  return FormatDigitsOf(negative, mantissa,
                        exponent - kExtendedBias - (kSignificandBits - 1),
                        decimals);
}

long double FromBits(std::uint64_t mantissa, std::uint16_t sign_exponent) {
  // Relies on the little-endian x87 layout, eight bytes of significand and then the two-byte sign
  // and exponent; the initializer zeroes the rest.
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &mantissa, 8);
  std::memcpy(bytes + 8, &sign_exponent, 2);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace peltrix::testing
