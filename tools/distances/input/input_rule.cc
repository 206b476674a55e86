/*
 * Turns the gap counts, indexed by byte value, and the rule in force into one line of text.
 */
#include "distances/input/input_rule.h"

namespace peltrix::dist {

std::string RuleText(const InputRules& rules, const ByteCounts& gaps) {
  std::string counts;
  for (std::size_t b = 0; b < gaps.size(); ++b) {
    if (gaps[b] == 0) continue;
    if (!counts.empty()) counts += ", ";
    counts += static_cast<char>(b);
    counts += ' ' + std::to_string(gaps[b]);
  }
  if (counts.empty()) counts = "none";
  // Only the --gap wording needs this prefix: without gap characters, the list of compared letters
  // names U itself.
  const std::string uracil = rules.rna ? "U read as T; " : "";
  if (rules.gap_characters.empty()) {
    return std::string(rules.rna ? "A, C, G, T, U" : "A, C, G, T") +
           " compared; missing: " + counts + " (--gap CHARS for another rule)";
  }
  return uracil + "gaps: " + counts + " (--gap " + rules.gap_characters +
         "); every other character compared";
}

}  // namespace peltrix::dist
