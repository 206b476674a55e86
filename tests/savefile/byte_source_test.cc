/*
 * Holds two byte sources to the same contract: a read fills the whole span or reports failure, and
 * a source that was closed gives nothing more. The file tests start from a fixture that writes ten
 * digits into a temporary directory, so each expected content and cut point can be counted off
 * "0123456789". The in-memory source is then checked for the same short-read behaviour and for
 * failures that a test arms in advance, since the record and loader tests put it in place of real
 * files.
 */
#include "savefile/byte_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "support/temp_dir.h"

namespace peltrix::savefile {
namespace {

using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;

class PosixFileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(WriteFileBytes(file_, "0123456789"));
  }
  TempDir dir_;
  // Built from `dir_`, so it must stay declared below it: members are initialised in declaration
  // order.
  std::string file_ = dir_.File("data.bin");
};

TEST_F(PosixFileSourceTest, OpensOnlyRegularFiles) {
  const std::string fifo = dir_.File("fifo");
  // A plain blocking open of a FIFO for reading waits for a writer, and none comes here, so a
  // source that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string read_only = dir_.File("read-only");
  ASSERT_TRUE(WriteFileBytes(read_only, "x"));
  ASSERT_EQ(::chmod(read_only.c_str(), 0400), 0);
  struct Case {
    std::string name;
    OpenStatus status;
  };
  const Case cases[] = {
      {file_, OpenStatus::kOpened},
      {read_only, OpenStatus::kOpened},
      {dir_.File("missing"), OpenStatus::kCannotOpen},
      {"", OpenStatus::kCannotOpen},
      {dir_.File("data.bin/inner"), OpenStatus::kCannotOpen},
      // Only the part before the NUL would reach the C interface.
      {file_ + std::string(1, '\0') + "x", OpenStatus::kCannotOpen},
      {dir_.path(), OpenStatus::kNotRegularFile},
      {fifo, OpenStatus::kNotRegularFile},
      {"/dev/zero", OpenStatus::kNotRegularFile},
      {"/dev/null", OpenStatus::kNotRegularFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PosixFileSource source;
    EXPECT_EQ(source.Open(c.name), c.status);
    EXPECT_EQ(source.is_open(), c.status == OpenStatus::kOpened);
  }
}

TEST_F(PosixFileSourceTest, ReadsExactlyAndFailsShort) {
  PosixFileSource source;
  ASSERT_EQ(source.Open(file_), OpenStatus::kOpened);
  std::array<unsigned char, 4> four{};
  ASSERT_TRUE(source.Read(four));
  EXPECT_EQ(std::string(four.begin(), four.end()), "0123");
  // An empty read succeeds and consumes nothing: the next one still starts at "4".
  EXPECT_TRUE(source.Read(std::span<unsigned char>()));
  ASSERT_TRUE(source.Read(four));
  EXPECT_EQ(std::string(four.begin(), four.end()), "4567");
  // Two bytes are left: a read of four is a failure.
  EXPECT_FALSE(source.Read(four));
  // The failed read does not hand back the two bytes that were left, so even a single byte is now
  // refused.
  EXPECT_FALSE(source.Read(std::span(four.data(), 1)));
}

TEST_F(PosixFileSourceTest, ReadFailsWhenTheFileShrinks) {
  PosixFileSource source;
  ASSERT_EQ(source.Open(file_), OpenStatus::kOpened);
  std::array<unsigned char, 3> three{};
  ASSERT_TRUE(source.Read(three));
  // Three bytes are consumed and the file now ends at four, which leaves one byte for a read of
  // three.
  ASSERT_EQ(::truncate(file_.c_str(), 4), 0);
  EXPECT_FALSE(source.Read(three));
}

TEST_F(PosixFileSourceTest, CloseOnceThenNothing) {
  PosixFileSource source;
  ASSERT_EQ(source.Open(file_), OpenStatus::kOpened);
  EXPECT_TRUE(source.Close());
  EXPECT_FALSE(source.is_open());
  std::array<unsigned char, 1> one{};
  EXPECT_FALSE(source.Read(one));
  EXPECT_FALSE(source.Close());
}

TEST(MemorySource, FailsOnDemand) {
  MemorySource source("abcdef");
  source.FailReadsFrom(4);
  std::array<unsigned char, 3> three{};
  ASSERT_TRUE(source.Read(three));
  EXPECT_EQ(std::string(three.begin(), three.end()), "abc");
  // Wants offsets 3 and 4. Offset 3 is still readable, so the position moves to 4 before the read
  // fails there.
  EXPECT_FALSE(source.Read(std::span(three.data(), 2)));
  EXPECT_EQ(source.position(), 4u);
  EXPECT_FALSE(source.Read(std::span(three.data(), 1)));

  MemorySource closing("");
  closing.FailClose();
  EXPECT_FALSE(closing.Close());
  // A close that reports failure still leaves the source closed.
  EXPECT_TRUE(closing.closed());
}

TEST(MemorySource, EndsLikeAFile) {
  MemorySource source("xy");
  std::array<unsigned char, 3> three{};
  EXPECT_FALSE(source.Read(three));
  EXPECT_EQ(source.position(), 2u);
  EXPECT_TRUE(source.Close());
  EXPECT_FALSE(source.Read(std::span(three.data(), 0)));
}

}  // namespace
}  // namespace peltrix::savefile
