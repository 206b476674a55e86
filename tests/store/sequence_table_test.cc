/*
 * Runs PrintableName over a table of names and compares both sides through EscapeBytes, so that a
 * mismatch prints control bytes legibly.
 */
#include "store/sequence_table.h"

#include <gtest/gtest.h>

#include <string>

#include "support/escape_bytes.h"

namespace peltrix::store {
namespace {

using testing::EscapeBytes;

TEST(PrintableNameTest, ControlBytesBecomeQuestionMarksAndNothingElseChanges) {
  struct Case {
    std::string name;
    std::string shown;
  };
  // The name with a NUL inside is given its length, since construction from the bare literal would
  // stop at the NUL.
  const Case cases[] = {
      {"", ""},
      {"plain name 1", "plain name 1"},
      {"a\r\nb", "a??b"},
      {"\x1b[2J", "?[2J"},
      {std::string("x\0y", 3), "x?y"},
      {"\t\x7f\x80\xff", "??\x80\xff"},
      {"\x1f\x20\x7e", "? ~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(EscapeBytes(c.name));
    EXPECT_EQ(EscapeBytes(PrintableName(c.name)), EscapeBytes(c.shown));
  }
}

}  // namespace
}  // namespace peltrix::store
