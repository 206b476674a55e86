/*
 * Holds the literal screen texts that tests look for in a program's output, and a function that
 * counts how often a text occurs.
 */
#ifndef PELTRIX_TESTS_SUPPORT_SCREEN_TEXTS_H_
#define PELTRIX_TESTS_SUPPORT_SCREEN_TEXTS_H_

#include <string>

namespace peltrix::testing {

// The program's prompts and screen lines that tests wait for.
inline constexpr char kGapPrompt[] = "What is the gap character?";
inline constexpr char kSavePrompt[] = "What is the name of the AVIK Save file?";
inline constexpr char kNotASaveFile[] = "That's not an AVIK Save File!";
// The double spaces are part of the text, since a search for it compares byte by byte.
inline constexpr char kReportPrompt[] = "Output  to?   <RET> for screen";
inline constexpr char kWholeLengthPrompt[] =
    "Analyze whole length of sequences?  [y/n]";
inline constexpr char kLowerQuestion[] = "Need an lower matrix?";
inline constexpr char kUpperQuestion[] =
    "Need to build a file with the upper triangle? (As per Arbex)";
inline constexpr char kAnotherQuestion[] = "Analyze another seqment? [y/n]";
inline constexpr char kClosingLine[] = "That's all folks ...";

// How often `part` stands in `text`, without overlaps.
inline int Occurrences(const std::string& text, const std::string& part) {
  // Each search resumes behind the last match, so "aa" is counted twice in "aaaa", at 0 and 2.
  // `part` must not be empty, or `at` would not advance.
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace peltrix::testing

#endif  // PELTRIX_TESTS_SUPPORT_SCREEN_TEXTS_H_
