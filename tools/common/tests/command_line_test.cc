/*
 * Runs the command line parser over tables of argument lists and compares what it stores, or the
 * message it gives, with what each row expects. ParseCommandLine gets flags and value options as
 * separate lists and writes through the pointers they carry. ParseArguments gets them in one
 * CommandSyntax, with a switch for attached values and a last check of the command's own.
 * NearestOption is also tried alone; its hint shows again at the end of the parser's messages.
 */
#include "common/command_line.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace peltrix::tools {
namespace {

// A lone "-" counts as an input name, not as an option. After "--" nothing is an option any more,
// so {"--", "-o"} gives an input called "-o" and leaves the output empty.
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

// An empty name after -o is refused like a missing one. Options are not completed from a prefix:
// "--fla" is unknown although "--flag" begins so. Just a part of each message is compared, since a
// hint may follow it.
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

// Asking for help or the version lifts the rules on inputs: {"--version", "-h", "a", "b"} is
// accepted with two inputs and sets both fields. After "--" the text "--version" is an input, so
// neither is set.
TEST(ParseCommandLine, HelpAndVersionNeedNoInput) {
  const struct {
    std::vector<std::string_view> args;
    bool help, version;
  } cases[] = {
      {{"--help"}, true, false},
      {{"-h"}, true, false},
      {{"--version"}, false, true},
      {{"-o", "x", "--version"}, false, true},
      {{"--version", "-h", "a", "b"}, true, true},
      {{"--", "--version"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CommandLine parsed;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(c.args, {}, parsed, error)) << error;
    EXPECT_EQ(parsed.help, c.help);
    EXPECT_EQ(parsed.version, c.version);
  }
}

TEST(ParseCommandLine, AnswersVersionWithTheProgramsName) {
  EXPECT_EQ(VersionText("peltrix-pack"), "peltrix-pack " PELTRIX_VERSION "\n");
}

// The nearest known option wins, and past two edits there is no hint. "--rang" is one edit from
// "--range" and two from "--rna", so it gives "--range". Text from "=" on is left out of the
// comparison, as "--format=tsv" shows.
TEST(NearestOption, NamesALongOptionWithinTwoEdits) {
  const std::string_view known[] = {"--format", "--quiet", "-t",
                                    "--rna",    "--range", "--help"};
  const struct {
    std::string_view typed;
    std::string_view nearest;
  } cases[] = {
      {"--fromat", "--format"},   // two neighbours swapped
      {"--formt", "--format"},    // a letter dropped
      {"--formats", "--format"},  // a letter added
      {"--formet", "--format"},   // a letter changed
      {"--frmt", "--format"},     // two letters dropped
      {"--fxrmxt", "--format"},   // two letters changed
      {"--fxrmxx", ""},           // three
      {"--format=tsv", "--format"},
      {"--fromat=", "--format"},
      {"--quite", "--quiet"},
      {"--rnb", "--rna"},  // nearer --rna than --range
      {"--rang", "--range"},
      {"-help", "--help"},
      {"-x", ""},  // one letter: every one-letter option is one edit away
      {"-tt", ""},
      {"--", ""},
      {"--frobnicate", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(NearestOption(c.typed, known), c.nearest);
  }
}

// The argument after a value option is its value whatever it looks like: "-5" starts with a dash
// and still lands in `columns`.
TEST(ParseCommandLine, ValueOptionsTakeTheNextArgument) {
  std::optional<std::string> columns;
  const ValueOption values[] = {{"--columns", "FROM-TO", &columns}};
  CommandLine parsed;
  std::string error;
  const std::vector<std::string_view> args = {"--columns", "-5", "in"};
  ASSERT_TRUE(ParseCommandLine(args, {}, parsed, error, values)) << error;
  EXPECT_EQ(columns, "-5");
  EXPECT_EQ(parsed.input, "in");
  // A value missing at the end and an empty one get the same message, made of the option's name
  // and its FROM-TO text. `error` is reused between rounds, so the exact match also needs the
  // parser to replace the old message, not add to it.
  for (const std::vector<std::string_view>& wrong :
       {std::vector<std::string_view>{"in", "--columns"},
        std::vector<std::string_view>{"--columns", "", "in"}}) {
    EXPECT_FALSE(ParseCommandLine(wrong, {}, parsed, error, values));
    EXPECT_EQ(error, "option --columns needs FROM-TO");
  }
}

// A command taking its values as it reads them, attached or not, checking
// them together, and taking -o its own way.
TEST(ParseArguments, TakesAttachedValuesAndChecksInArgumentOrder) {
  struct Case {
    std::vector<std::string_view> args;
    std::string error;  // empty: accepted
    std::string taken;  // the values --name and -n took, in order
  };
  // A long option drops the "=" before its value, while a short one keeps whatever follows its
  // letter, so "-n=c" gives "=c". Values are checked as they are read: "--name bad --unknown"
  // reports the bad value, the other order the unknown option.
  const Case cases[] = {
      {{"--name", "a", "-n", "b", "in"}, "", "a|b|"},
      {{"--name=a", "-nb", "-n=c", "in"}, "", "a|b|=c|"},
      {{"--name", "", "--name=", "in"}, "", "||"},
      {{"-oout", "in"}, "", "out>"},
      {{"-o", "", "in"}, "-o: empty", ""},
      {{"in", "-o"}, "option -o needs a value", ""},
      {{"in", "--name"}, "option --name needs a value", ""},
      {{"--name", "bad", "--unknown"}, "bad value", ""},
      {{"--unknown", "--name", "bad"}, "unknown option --unknown", ""},
      {{"--name=x", "--names"},
       "unknown option --names; did you mean --name?",
       ""},
      {{"--flag=1", "in"}, "unknown option --flag=1; did you mean --flag?", ""},
      {{"--vresion", "in"},
       "unknown option --vresion; did you mean --version?",
       ""},
      {{"--flag"}, "--flag refused", ""},
      {{"--flag", "--help"}, "", ""},
      {{}, "no input file given (\"-\" reads standard input)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string taken;
    bool flag = false;
    const Flag flags[] = {{"--flag", &flag}};
    // Returns false with a message in `error` to stop the parsing. The "|" after each value makes
    // empty ones visible: two of them give "||".
    const auto take = [&taken](std::string_view value, std::string& error) {
      if (value == "bad") {
        error = "bad value";
        return false;
      }
      taken += std::string(value) + "|";
      return true;
    };
    const ValueOption values[] = {
        {"--name", "a value", nullptr, take},
        {"-n", "a value", nullptr, take},
        {"-o", "a value", nullptr,
         [&taken](std::string_view value, std::string& error) {
           if (value.empty()) {
             error = "-o: empty";
             return false;
           }
           taken += std::string(value) + ">";
           return true;
         }}};
    // The last function judges the command line as a whole. A lone "--flag" gives "--flag refused"
    // and not the message about a missing input, so this check comes first; with "--help" its
    // refusal does not count.
    const CommandSyntax syntax{flags, values, true, [&flag](std::string& e) {
                                 if (flag) e = "--flag refused";
                                 return !flag;
                               }};
    CommandLine parsed;
    std::string error;
    EXPECT_EQ(ParseArguments(c.args, syntax, parsed, error), c.error.empty());
    EXPECT_EQ(error, c.error);
    // A refused row may have taken values before its fault, as "--name=x" does before "--names",
    // so `taken` is compared for accepted rows only.
    if (c.error.empty()) {
      EXPECT_EQ(taken, c.taken);
    }
    EXPECT_EQ(parsed.output, "");  // the command's own -o took it
  }
}

// Without attached values, "--name=VALUE" is an option of its own; the -o
// every command knows then takes only the next argument.
TEST(ParseArguments, AttachedValuesOnlyWhenAsked) {
  std::optional<std::string> columns;
  const ValueOption values[] = {{"--columns", "FROM-TO", &columns}};
  CommandLine parsed;
  std::string error;
  for (const bool attached : {false, true}) {
    const CommandSyntax syntax{{}, values, attached, nullptr};
    const std::vector<std::string_view> args = {"--columns=1-5", "-oout", "in"};
    EXPECT_EQ(ParseArguments(args, syntax, parsed, error), attached);
    if (attached) {
      EXPECT_EQ(columns, "1-5");
      EXPECT_EQ(parsed.output, "out");
    } else {
      EXPECT_EQ(error, "unknown option --columns=1-5; did you mean --columns?");
    }
  }
}

}  // namespace
}  // namespace peltrix::tools
