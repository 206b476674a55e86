#ifndef PELTRIX_TOOLS_COMMON_COUNTED_H_
#define PELTRIX_TOOLS_COMMON_COUNTED_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace peltrix::tools {

// A count and what it counts, as the messages write them: "1 position",
// "0 positions", "17999 positions". `noun` is the singular, its plural
// takes an "s".
inline std::string Counted(std::uint64_t count, std::string_view noun) {
  std::string text = std::to_string(count) + " " + std::string(noun);
  if (count != 1) text += 's';
  return text;
}

}  // namespace peltrix::tools

#endif  // PELTRIX_TOOLS_COMMON_COUNTED_H_
