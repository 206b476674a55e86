#ifndef PELTRIX_FUZZ_FUZZ_CHECK_H_
#define PELTRIX_FUZZ_FUZZ_CHECK_H_

#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// What the fuzz targets share: a property check that ends the run with a
// message on stderr (libFuzzer keeps the input as a crash), and a readable
// form of arbitrary bytes for those messages.
namespace peltrix::fuzz {

// The bytes with control characters, backslash and bytes above 126 as
// escapes.
inline std::string Escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte == '\n') {
      text += "\\n";
    } else if (byte == '\r') {
      text += "\\r";
    } else if (byte < 32 || byte > 126) {
      char escape[8];
      (void)std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      text += escape;
    } else {
      text += c;
    }
  }
  return text;
}

// Writes "property violated: <what>" and `detail` to stderr and aborts.
[[noreturn]] inline void Fail(std::string_view what,
                              const std::string& detail) {
  (void)std::fprintf(stderr, "property violated: %.*s\n%s%s",
                     static_cast<int>(what.size()), what.data(), detail.c_str(),
                     detail.empty() || detail.back() == '\n' ? "" : "\n");
  std::abort();
}

// Fails with `what` and `detail` when `holds` is false.
inline void Check(bool holds, std::string_view what,
                  const std::string& detail = "") {
  if (!holds) Fail(what, detail);
}

// The same with a detail that is only worked out on failure: `detail` is
// called and gives the text.
template <std::invocable Detail>
void Check(bool holds, std::string_view what, Detail&& detail) {
  if (!holds) Fail(what, detail());
}

}  // namespace peltrix::fuzz

#endif  // PELTRIX_FUZZ_FUZZ_CHECK_H_
