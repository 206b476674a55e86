#include "command_line.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace peltrix::tools {
namespace {

TEST(ParseCommandLine, TakesFlagsOutputAndOneInput) {
  const struct {
    std::vector<std::string_view> args;
    std::string input, output;
    bool flag;
  } cases[] = {
      {{"in.fasta"}, "in.fasta", "", false},
      {{"-o", "out.sav", "in.fasta"}, "in.fasta", "out.sav", false},
      {{"in.fasta", "--flag", "-o", "x"}, "in.fasta", "x", true},
      {{"-"}, "-", "", false},
      {{"--", "-o"}, "-o", "", false},
      {{"--", "--flag"}, "--flag", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    bool flag = false;
    const Flag flags[] = {{"--flag", &flag}};
    CommandLine parsed;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(c.args, flags, parsed, error)) << error;
    EXPECT_EQ(parsed.input, c.input);
    EXPECT_EQ(parsed.output, c.output);
    EXPECT_EQ(flag, c.flag);
    EXPECT_FALSE(parsed.help);
  }
}

TEST(ParseCommandLine, RefusesWrongCommandLines) {
  const struct {
    std::vector<std::string_view> args;
    const char* error_part;
  } cases[] = {
      {{}, "no input file"},
      {{"a", "b"}, "more than one input"},
      {{"a", "-o"}, "-o needs a file name"},
      {{"a", "-o", ""}, "-o needs a file name"},
      {{"--fla", "a"}, "unknown option --fla"},
      {{"-x", "a"}, "unknown option -x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_part);
    bool flag = false;
    const Flag flags[] = {{"--flag", &flag}};
    CommandLine parsed;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(c.args, flags, parsed, error));
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

TEST(ParseCommandLine, HelpNeedsNoInput) {
  const std::vector<std::string_view> args = {"--help"};
  CommandLine parsed;
  std::string error;
  ASSERT_TRUE(ParseCommandLine(args, {}, parsed, error)) << error;
  EXPECT_TRUE(parsed.help);
}

TEST(ParseCommandLine, ValueOptionsTakeTheNextArgument) {
  std::optional<std::string> columns;
  const ValueOption values[] = {{"--columns", "FROM-TO", &columns}};
  CommandLine parsed;
  std::string error;
  const std::vector<std::string_view> args = {"--columns", "-5", "in"};
  ASSERT_TRUE(ParseCommandLine(args, {}, parsed, error, values)) << error;
  EXPECT_EQ(columns, "-5");
  EXPECT_EQ(parsed.input, "in");
  for (const std::vector<std::string_view>& wrong :
       {std::vector<std::string_view>{"in", "--columns"},
        std::vector<std::string_view>{"--columns", "", "in"}}) {
    EXPECT_FALSE(ParseCommandLine(wrong, {}, parsed, error, values));
    EXPECT_EQ(error, "option --columns needs FROM-TO");
  }
}

}  // namespace
}  // namespace peltrix::tools
