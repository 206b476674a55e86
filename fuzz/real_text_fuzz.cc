// The real field on arbitrary 80-bit encodings, against the exact
// big-integer model.
//
// Input: 8 bytes of significand and 2 of sign and exponent (little-endian,
// the in-memory layout of the 80-bit format), a width byte and a decimals
// byte (both signed), and an optional byte choosing the rounding mode (bits
// 0-1) and the exception flags raised beforehand (bits 2-6). Checked:
// RealText gives the model's text byte for byte, at most 56 characters;
// WriteReal puts exactly that text right-aligned in the width on a device
// output; the rounding mode and the flags are as they were.
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "support/escape_bytes.h"
#include "support/exact_real_reference.h"
#include "support/scripted_terminal.h"
#include "text/fields.h"
#include "text/io_error.h"
#include "text/text_output.h"

namespace {

using peltrix::fuzz::Check;
using peltrix::testing::EscapeBytes;

constexpr std::size_t kLongestRealText = 56;

constexpr int kModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
constexpr int kFlags[] = {FE_INEXACT, FE_UNDERFLOW, FE_OVERFLOW, FE_DIVBYZERO,
                          FE_INVALID};

std::string Describe(std::uint64_t mantissa, std::uint16_t sign_exponent,
                     int width, int decimals) {
  char text[96];
  (void)std::snprintf(text, sizeof text,
                      "encoding %04x:%016llx, width %d, decimals %d\n",
                      sign_exponent, static_cast<unsigned long long>(mantissa),
                      width, decimals);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // The encoding is read as the 80-bit format's.
  if (std::numeric_limits<long double>::digits != 64) return 0;
  if (size < 12) return 0;
  std::uint64_t mantissa = 0;
  for (int k = 7; k >= 0; --k) mantissa = (mantissa << 8) | data[k];
  const auto sign_exponent = static_cast<std::uint16_t>(data[8] | data[9] << 8);
  // Width and decimals are signed bytes.
  const int width = data[10] < 128 ? data[10] : data[10] - 256;
  const int decimals = data[11] < 128 ? data[11] : data[11] - 256;
  const std::uint8_t environment = size > 12 ? data[12] : 0;
  const std::string described =
      Describe(mantissa, sign_exponent, width, decimals);

  const int clamped = decimals < 0 ? 0 : decimals > 18 ? 18 : decimals;
  const std::optional<std::string> expected =
      peltrix::testing::ExactRealTextOfBits(mantissa, sign_exponent, clamped);
  Check(expected.has_value(), "the reference finds 18 digits", described);

  const long double value = peltrix::testing::FromBits(mantissa, sign_exponent);
  const int mode = kModes[environment & 3];
  int flags = 0;
  for (int k = 0; k < 5; ++k) {
    if ((environment >> (2 + k)) & 1) flags |= kFlags[k];
  }
  std::fesetround(mode);
  std::feclearexcept(FE_ALL_EXCEPT);
  if (flags != 0) std::feraiseexcept(flags);
  const peltrix::text::FieldText field =
      peltrix::text::RealText(value, decimals);
  const int mode_after = std::fegetround();
  const int flags_after = std::fetestexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TONEAREST);
  std::feclearexcept(FE_ALL_EXCEPT);

  Check(mode_after == mode, "RealText keeps the rounding mode", described);
  Check(flags_after == flags, "RealText keeps the exception flags", described);
  const std::string text(field.view());
  Check(text == *expected, "RealText gives the exact text", [&] {
    return described + "got [" + EscapeBytes(text) + "], expected [" +
           *expected + "]";
  });
  Check(text.size() <= kLongestRealText, "a real text is at most 56 long",
        [&] { return described + text; });

  peltrix::text::SetIoError(0);
  peltrix::testing::ScriptedTerminal terminal;
  peltrix::text::TextOutput screen;
  screen.BindDevice(terminal);
  screen.Create();
  peltrix::text::WriteReal(screen, value, width, decimals);
  std::string aligned = *expected;
  if (width > 0 && static_cast<std::size_t>(width) > aligned.size()) {
    aligned.insert(0, static_cast<std::size_t>(width) - aligned.size(), ' ');
  }
  Check(terminal.screen() == aligned,
        "WriteReal right-aligns the text in the width", [&] {
          return described + "got [" + EscapeBytes(terminal.screen()) +
                 "], expected [" + aligned + "]";
        });
  Check(peltrix::text::PendingIoError() == 0, "a real field stores no error",
        described);
  return 0;
}
