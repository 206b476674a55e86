#include "text/fields.h"

#include <cfenv>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace peltrix::text {
namespace {

constexpr int kSignificantDigits = 18;
constexpr int kMaxDecimals = 18;
// From this decimal exponent on, the scientific form is used.
constexpr int kScientificExponent = 36;

// The 18 leading decimal digits of a positive finite value, rounded to
// nearest with ties to even from its exact binary value, and the decimal
// exponent of the first digit.
struct SignificantDigits {
  char digits[kSignificantDigits];
  int exponent;
};

// Reads the 18 digits and the exponent of a "D.DDDDDDDDDDDDDDDDDe+XX" text
// (the exponent signed, of two or more digits); gives false when the text
// has another shape.
bool ParseDigits(const char* text, int length, SignificantDigits& out) {
  constexpr int kExponentMark = kSignificantDigits + 1;
  if (length < kExponentMark + 3 || text[1] != '.' ||
      text[kExponentMark] != 'e') {
    return false;
  }
  out.digits[0] = text[0];
  std::memcpy(out.digits + 1, text + 2, kSignificantDigits - 1);
  unsigned not_digits = 0;
  for (const char c : out.digits) {
    not_digits |= static_cast<unsigned char>(c - '0') > 9 ? 1u : 0u;
  }
  if (not_digits != 0 || out.digits[0] == '0') return false;
  const char sign = text[kExponentMark + 1];
  if (sign != '+' && sign != '-') return false;
  int exponent = 0;
  for (int i = kExponentMark + 2; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9' || exponent > 100000) return false;
    exponent = exponent * 10 + (text[i] - '0');
  }
  out.exponent = sign == '-' ? -exponent : exponent;
  return true;
}

// The C library's conversion is correctly rounded in the current rounding
// mode; the caller has set round-to-nearest. strfroml is its "%.17Le"
// without the parsing of a whole printf format.
bool ExtractDigits(long double magnitude, SignificantDigits& out) {
  static_assert(kSignificantDigits == 18, "the format gives 17 decimals");
  char text[48];
  const int length = ::strfroml(text, sizeof text, "%.17e", magnitude);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) {
    return false;
  }
  return ParseDigits(text, length, out);
}

// The same digits of a value that is exactly a double, at a fraction of the
// cost: std::to_chars rounds the exact binary value to nearest with ties to
// even whatever the rounding mode, as the C library does in round-to-nearest,
// and writes the same "D.DDDDDDDDDDDDDDDDDe+XX" shape.
bool ExtractDoubleDigits(double magnitude, SignificantDigits& out) {
  char text[48];
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, magnitude,
                    std::chars_format::scientific, kSignificantDigits - 1);
  if (result.ec != std::errc()) return false;
  return ParseDigits(text, static_cast<int>(result.ptr - text), out);
}

void Append(FieldText& field, char c) { field.chars[field.size++] = c; }

void AppendText(FieldText& field, const char* text) {
  while (*text != '\0') Append(field, *text++);
}

void AppendScientific(FieldText& field, bool negative,
                      const SignificantDigits& sd) {
  Append(field, negative ? '-' : ' ');
  Append(field, sd.digits[0]);
  Append(field, '.');
  for (int k = 1; k < kSignificantDigits; ++k) Append(field, sd.digits[k]);
  Append(field, 'E');
  Append(field, '+');
  int exponent = sd.exponent;
  char exponent_digits[4];
  for (int k = 3; k >= 0; --k) {
    exponent_digits[k] = static_cast<char>('0' + exponent % 10);
    exponent /= 10;
  }
  for (const char c : exponent_digits) Append(field, c);
}

// The fixed form of a value below 10^36 (or zero, `sd` == nullptr), rounded
// half away from zero to `decimals` on its 18 significant digits.
void AppendFixed(FieldText& field, bool negative, const SignificantDigits* sd,
                 int decimals) {
  // places[0] is the digit of 10^top, down to 10^-decimals; one extra slot
  // in front takes a carry out of the first digit.
  const int top = sd != nullptr && sd->exponent > 0 ? sd->exponent : 0;
  const int count = top + 1 + decimals;
  char places[1 + kScientificExponent + kMaxDecimals];
  places[0] = 0;
  char* const digits = places + 1;
  for (int k = 0; k < count; ++k) {
    digits[k] = 0;
    if (sd == nullptr) continue;
    // Place 10^(top - k) holds significant digit (exponent - top + k).
    const int index = sd->exponent - top + k;
    if (index >= 0 && index < kSignificantDigits) {
      digits[k] = static_cast<char>(sd->digits[index] - '0');
    }
  }
  if (sd != nullptr) {
    // The first digit that falls away is that of 10^-(decimals + 1).
    const int dropped = sd->exponent + decimals + 1;
    if (dropped >= 0 && dropped < kSignificantDigits &&
        sd->digits[dropped] >= '5') {
      int k = count - 1;
      while (k >= 0 && digits[k] == 9) digits[k--] = 0;
      if (k >= 0) {
        ++digits[k];
      } else {
        places[0] = 1;
      }
    }
  }
  if (negative) Append(field, '-');
  // places[0 .. units] is the integer part, the carry slot included; its
  // leading zeros are skipped, the units digit always shows.
  const int units = top + 1;
  int p = 0;
  while (p < units && places[p] == 0) ++p;
  for (; p <= units; ++p) Append(field, static_cast<char>('0' + places[p]));
  if (decimals > 0) {
    Append(field, '.');
    for (p = units + 1; p <= count; ++p) {
      Append(field, static_cast<char>('0' + places[p]));
    }
  }
}

// The NearestRoundingHold objects alive.
int holds = 0;

// Masks every floating-point exception and selects round-to-nearest for the
// life of the object, unless a NearestRoundingHold does already; the
// environment found (mode and flags) comes back at the end.
class NearestRounding {
 public:
  NearestRounding() : switched_(holds == 0) {
    if (switched_) {
      std::feholdexcept(&saved_);
      std::fesetround(FE_TONEAREST);
    }
  }
  ~NearestRounding() {
    if (switched_) std::fesetenv(&saved_);
  }
  NearestRounding(const NearestRounding&) = delete;
  NearestRounding& operator=(const NearestRounding&) = delete;

 private:
  bool switched_;
  std::fenv_t saved_;
};

}  // namespace

NearestRoundingHold::NearestRoundingHold() {
  std::feholdexcept(&saved_);
  std::fesetround(FE_TONEAREST);
  ++holds;
}

NearestRoundingHold::~NearestRoundingHold() {
  --holds;
  std::fesetenv(&saved_);
}

FieldText IntegerText(std::int32_t value) {
  FieldText field;
  // Widened first, so the lowest value keeps all its digits.
  std::int64_t magnitude = value;
  if (magnitude < 0) {
    Append(field, '-');
    magnitude = -magnitude;
  }
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) Append(field, digits[--count]);
  return field;
}

namespace {

// RealText, the digits taken by `extract` from a positive finite magnitude.
template <typename Extract>
FieldText RealTextWith(long double value, int decimals, Extract extract) {
  FieldText field;
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  NearestRounding nearest;
  if (std::isnan(value)) {
    AppendText(field, "NAN");
    return field;
  }
  const bool negative = std::signbit(value);
  const long double magnitude = std::fabs(value);
  if (std::isinf(magnitude)) {
    AppendText(field, negative ? "-INF" : "INF");
    return field;
  }
  if (!(magnitude >= LDBL_MIN)) {
    AppendFixed(field, negative, nullptr, decimals);
    return field;
  }
  SignificantDigits sd;
  if (!extract(magnitude, sd)) {
    // Only an encoding the hardware does not take as a number ends here.
    AppendText(field, "NAN");
    return field;
  }
  if (sd.exponent >= kScientificExponent) {
    AppendScientific(field, negative, sd);
  } else {
    AppendFixed(field, negative, &sd, decimals);
  }
  return field;
}

}  // namespace

FieldText RealText(long double value, int decimals) {
  return RealTextWith(value, decimals,
                      [](long double magnitude, SignificantDigits& sd) {
                        // Most values written are doubles widened (the
                        // distances, the matrices); their digits are the
                        // same, found by the cheaper conversion.
                        const auto narrow = static_cast<double>(magnitude);
                        if (static_cast<long double>(narrow) == magnitude) {
                          return ExtractDoubleDigits(narrow, sd);
                        }
                        return ExtractDigits(magnitude, sd);
                      });
}

FieldText RealTextByLibrary(long double value, int decimals) {
  return RealTextWith(value, decimals, ExtractDigits);
}

void WriteText(TextOutput& output, std::string_view text, int width) {
  output.WriteField(text, width);
}

void WriteChar(TextOutput& output, char c, int width) {
  output.WriteField(std::string_view(&c, 1), width);
}

void WriteInteger(TextOutput& output, std::int32_t value, int width) {
  output.WriteField(IntegerText(value).view(), width);
}

void WriteReal(TextOutput& output, long double value, int width, int decimals) {
  output.WriteField(RealText(value, decimals).view(), width);
}

void WriteLineEnd(TextOutput& output) { output.WriteField("\r\n", 0); }

void WriteLine(TextOutput& output, std::string_view text) {
  WriteText(output, text, 0);
  WriteLineEnd(output);
}

}  // namespace peltrix::text
