#ifndef PELTRIX_TESTS_SUPPORT_ESCAPE_BYTES_H_
#define PELTRIX_TESTS_SUPPORT_ESCAPE_BYTES_H_

#include <string>
#include <string_view>

namespace peltrix::testing {

// A readable form of arbitrary bytes for test and fuzz messages: control
// characters, backslash and bytes above 126 as escapes, and a line break
// after each "\n" so that screens read as screens.
std::string EscapeBytes(std::string_view bytes);

}  // namespace peltrix::testing

#endif  // PELTRIX_TESTS_SUPPORT_ESCAPE_BYTES_H_
