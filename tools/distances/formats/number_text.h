#ifndef PELTRIX_TOOLS_DISTANCES_FORMATS_NUMBER_TEXT_H_
#define PELTRIX_TOOLS_DISTANCES_FORMATS_NUMBER_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

// Numbers written straight into a buffer, for the rows of the table: the
// digits of a count, and a double as the shortest text that reads back to
// it (the text std::to_chars gives), made without a pass of their own; and
// the program's fixed-point real fields, for the matrices.
namespace peltrix::dist {

// What PutCount and PutShortest may touch past `at`: their text is shorter,
// but they may store (and leave) bytes up to this far.
inline constexpr std::size_t kCountRoom = 24;
inline constexpr std::size_t kShortestRoom = 48;

// Writes the decimal digits of `value` at `at`; gives the end of the text.
char* PutCount(char* at, std::uint64_t value);

// Writes the shortest text that reads back as `value`, which is not
// not-a-number, at `at`: the same characters as std::to_chars(value)
// without a format; gives the end of the text.
char* PutShortest(char* at, double value);

// Appends the program's real field of `value` with `decimals` decimals,
// right-aligned in `width` and never cut: the same characters as
// text::RealText(value, decimals) padded to `width`, made for the common
// magnitudes without the C library's conversion.
void AppendRealField(std::string& out, double value, int width, int decimals);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_FORMATS_NUMBER_TEXT_H_
