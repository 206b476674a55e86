#ifndef PELTRIX_FUZZ_FUZZ_CHECK_H_
#define PELTRIX_FUZZ_FUZZ_CHECK_H_

#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// What the fuzz targets share: a property check that ends the run with a
// message on stderr (libFuzzer keeps the input as a crash). Bytes are shown
// in those messages with testing::EscapeBytes.
namespace peltrix::fuzz {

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
