/*
 * Checks how ParseDistArguments turns a list of arguments into DistOptions, without running the
 * program. One test feeds it accepted command lines and reads the fields back, using a single
 * options object for three parses in a row. The other runs a table of refused command lines, each
 * with a fresh object, and compares the whole error text. A change of wording, range or format
 * rule in the parser therefore has to be matched in that table.
 */
#include "distances/command/dist_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peltrix::dist {
namespace {

// Taking the vector by value lets a test pass a braced list directly, and keeps its elements alive
// for the whole call.
bool Parse(std::vector<std::string_view> args, DistOptions& options,
           std::string& error) {
  return ParseDistArguments(args, options, error);
}

// Values are given both as the next argument and attached, as in "--min-sites=50" and "-t4".
// Values that begin with a dash, "-.?" and "-1", must be taken as values and not as options.
TEST(DistOptions, TakesEveryOptionInBothSpellings) {
  DistOptions o;
  std::string error;
  ASSERT_TRUE(Parse(
      {"--format", "phylip-lower", "--gap=-.?", "--range", "10-200",
       "--min-sites=50", "--digits", "3", "--relaxed-names", "--undefined=-1",
       "-t4", "--complete-deletion", "--quiet", "-o", "out.phy", "in"},
      o, error))
      << error;
  EXPECT_EQ(o.format, OutputFormat::kPhylipLower);
  EXPECT_EQ(o.gap_characters, "-.?");
  EXPECT_EQ(o.range_from, 10u);
  EXPECT_EQ(o.range_to, 200u);
  EXPECT_EQ(o.min_sites, 50u);
  EXPECT_EQ(o.digits, 3);
  EXPECT_TRUE(o.relaxed_names);
  EXPECT_EQ(o.undefined, -1.0);
  EXPECT_EQ(o.threads, 4u);
  EXPECT_TRUE(o.complete_deletion);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.output, "out.phy");
  EXPECT_EQ(o.input, "in");

  // The same object is parsed into again, so these checks also show that nothing carries over:
  // format goes from phylip-lower back to tsv and the gap characters back to empty.
  ASSERT_TRUE(Parse({"--max-distance", "0.25", "-t", "7", "--", "-"}, o, error))
      << error;
  EXPECT_EQ(o.format, OutputFormat::kTsv);
  EXPECT_EQ(o.max_distance, 0.25);
  EXPECT_EQ(o.threads, 7u);
  EXPECT_EQ(o.input, "-");
  EXPECT_EQ(o.gap_characters, "");  // the default rule
  EXPECT_FALSE(o.rna);
  EXPECT_EQ(o.threads, 7u);

  // Help needs no input file, although an empty command line is refused for lacking one.
  ASSERT_TRUE(Parse({"--help"}, o, error));
  EXPECT_TRUE(o.help);
}

TEST(DistOptions, RefusesWrongCommandLines) {
  struct Case {
    std::vector<std::string_view> args;
    const char* error;
  };
  // Bad values are paired with a format their option applies to, so that the value is what gets
  // reported: "--digits 18" comes with phylip. The later rows do the reverse, a good value with
  // the wrong format; "--digits 3" alone meets the default, tsv. "phylip only" in those messages
  // includes phylip-lower, which the test above accepts with --digits.
  const Case cases[] = {
      {{"--bogus", "in"}, "unknown option --bogus"},
      {{"-x", "in"}, "unknown option -x"},
      {{}, "no input file given (\"-\" reads standard input)"},
      {{"a", "b"}, "more than one input file given"},
      {{"--format", "csv", "in"},
       "unknown format \"csv\" (tsv, phylip, phylip-lower, mat or report)"},
      {{"in", "--format"}, "option --format needs a value"},
      {{"--gap=", "in"}, "option --gap needs at least one character"},
      {{"--range", "5", "in"},
       "option --range needs FROM-TO, two positions counted from 1 with FROM "
       "at most TO, not \"5\""},
      {{"--range", "0-5", "in"},
       "option --range needs FROM-TO, two positions counted from 1 with FROM "
       "at most TO, not \"0-5\""},
      {{"--range", "9-5", "in"},
       "option --range needs FROM-TO, two positions counted from 1 with FROM "
       "at most TO, not \"9-5\""},
      {{"--min-sites", "-3", "in"},
       "option --min-sites needs a whole number, not \"-3\""},
      {{"--max-distance", "nan", "in"},
       "option --max-distance needs a number, not \"nan\""},
      {{"--format", "phylip", "--digits", "18", "in"},
       "option --digits needs a whole number from 0 to 17, not \"18\""},
      {{"-t", "0", "in"},
       "option -t needs a number of threads from 1 to 4096, not \"0\""},
      {{"-t", "two", "in"},
       "option -t needs a number of threads from 1 to 4096, not \"two\""},
      {{"-o", "", "in"}, "option -o needs a file name"},
      {{"--format", "phylip", "--undefined", "x", "in"},
       "option --undefined needs a number, not \"x\""},
      {{"--format", "mat", "--max-distance", "1", "in"},
       "option --max-distance does not apply to --format mat (it is for tsv "
       "only)"},
      {{"--digits", "3", "in"},
       "option --digits does not apply to --format tsv (it is for phylip "
       "only)"},
      {{"--relaxed-names", "in"},
       "option --relaxed-names does not apply to --format tsv (it is for "
       "phylip only)"},
      {{"--format", "report", "--undefined", "0", "in"},
       "option --undefined does not apply to --format report (it is for "
       "phylip only)"},
      {{"--format", "report", "--min-sites", "5", "in"},
       "option --min-sites does not apply to --format report (mat and report "
       "write every pair as peltrix does)"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so that neither an option nor a message from the case before can make
    // this one pass.
    DistOptions o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, o, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace peltrix::dist
