#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_INPUT_RULE_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_INPUT_RULE_H_

#include <string>

#include "distances/input/alignment_input.h"

namespace peltrix::dist {

// The line that names the rule of `rules` and how many positions of each
// character were read as the gap (`gaps`, as ReadAlignment counts them),
// in byte order, without the program's name and line end:
// "A, C, G, T compared; missing: N 105, ? 3 (--gap CHARS for another
// rule)", or under --gap "gaps: - 12 (--gap -); every other character
// compared".
std::string RuleText(const InputRules& rules, const ByteCounts& gaps);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_INPUT_RULE_H_
