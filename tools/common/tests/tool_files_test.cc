/*
 * Checks that reading a whole file returns its bytes unchanged and that a failed read is reported
 * with a message.
 */
#include "common/tool_files.h"

#include <string>

#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace peltrix::tools {
namespace {

using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;

TEST(ReadWholeInput, GivesEveryByteOfTheFile) {
  TempDir dir;
  // The length is given because the second byte is zero, and without it the string would end after
  // "a".
  const std::string bytes("a\0b\r\n\xFD\xFE", 7);
  WriteFileBytes(dir.File("in"), bytes);
  // Old contents must be replaced, not added to.
  std::string contents = "left over";
  EXPECT_EQ(ReadWholeInput(dir.File("in"), contents), std::nullopt);
  EXPECT_EQ(contents, bytes);
}

TEST(ReadWholeInput, NamesTheFileItCannotOpen) {
  TempDir dir;
  std::string contents;
  const Failure failure = ReadWholeInput(dir.File("absent"), contents);
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find(dir.File("absent")), std::string::npos) << *failure;
  EXPECT_NE(failure->find("No such file"), std::string::npos) << *failure;
}

TEST(ReadWholeInput, RefusesADirectory) {
  TempDir dir;
  std::string contents;
  // On Linux a directory can be opened for reading and it is the read that fails, so this reaches
  // a different error path from the absent file.
  EXPECT_TRUE(ReadWholeInput(dir.path(), contents).has_value());
}

}  // namespace
}  // namespace peltrix::tools
