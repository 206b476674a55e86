#ifndef PELTRIX_TEXT_FIELDS_H_
#define PELTRIX_TEXT_FIELDS_H_

#include <array>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/text_output.h"

namespace peltrix::text {

// The text of one number field, formed in place without allocating.
struct FieldText {
  // Only the first `size` characters are set.
  std::array<char, 64> chars;
  std::size_t size = 0;
  std::string_view view() const { return {chars.data(), size}; }
};

// "-" for a negative value, then the digits with no leading zeros.
FieldText IntegerText(std::int32_t value);

// The fixed-point text of `value` with `decimals` decimals (above 18 counts
// as 18, below 0 as 0): the value is first rounded to 18 significant digits
// (to nearest, ties to even, from its exact binary value), then half away
// from zero to the decimals. The sign bit always shows; values below the
// smallest normal extended number count as zero; from 1e36 on the 26-column
// scientific form " D.DDDDDDDDDDDDDDDDDE+EEEE" is used; INF, -INF, NAN.
// Leaves the floating-point environment as it found it.
FieldText RealText(long double value, int decimals);

// RealText with the digits always from the C library's long double
// conversion. RealText takes those of a value that is exactly a double from
// std::to_chars, which is cheaper; this is the reference that path is
// tested against, and gives the same text for every value.
FieldText RealTextByLibrary(long double value, int decimals);

// Selects round-to-nearest with every floating-point exception masked for
// its life, the environment each real field's conversion needs, so that the
// conversions made meanwhile need not each save and restore it. The
// environment found (mode and flags) comes back at the end. Holds nest.
class NearestRoundingHold {
 public:
  NearestRoundingHold();
  ~NearestRoundingHold();
  NearestRoundingHold(const NearestRoundingHold&) = delete;
  NearestRoundingHold& operator=(const NearestRoundingHold&) = delete;

 private:
  std::fenv_t saved_;
};

// The write steps of a text output. Each is held back by a pending error.
void WriteText(TextOutput& output, std::string_view text, int width);
void WriteChar(TextOutput& output, char c, int width);
void WriteInteger(TextOutput& output, std::int32_t value, int width);
void WriteReal(TextOutput& output, long double value, int width, int decimals);
// Carriage return and line feed.
void WriteLineEnd(TextOutput& output);
// `text` as it is, then a line end: two write steps. A failure stays
// pending for the caller; checked_fields.h has the form that stops on it.
void WriteLine(TextOutput& output, std::string_view text);

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_FIELDS_H_
