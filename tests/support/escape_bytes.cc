/*
 * Builds an escaped copy of a byte string, one byte at a time.
 */
#include "support/escape_bytes.h"

#include <cstdio>

namespace peltrix::testing {

std::string EscapeBytes(std::string_view bytes) {
  std::string escaped;
  for (const char byte : bytes) {
    // Where char is signed, byte 0xFF would be -1 and print as more than two hex digits; the
    // unsigned value gives \xFF.
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\n') {
      escaped += "\\n\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == 0x1b) {
      escaped += "\\e";
    } else if (c == '\\') {
      escaped += "\\\\";
    } else if (c < 0x20 || c > 0x7e) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      escaped += hex;
    } else {
      escaped += byte;
    }
  }
  return escaped;
}

}  // namespace peltrix::testing
