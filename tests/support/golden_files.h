#ifndef PELTRIX_TESTS_SUPPORT_GOLDEN_FILES_H_
#define PELTRIX_TESTS_SUPPORT_GOLDEN_FILES_H_

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

// The test programs that read golden files are built with the source tree's
// path in PELTRIX_SOURCE_DIR.
#ifndef PELTRIX_SOURCE_DIR
#error "golden files are found through PELTRIX_SOURCE_DIR"
#endif

namespace peltrix::testing {

// The bytes of tests/output/golden/`name`; a missing file fails the test.
inline std::string Golden(const std::string& name) {
  const std::string path =
      std::string(PELTRIX_SOURCE_DIR) + "/tests/output/golden/" + name;
  EXPECT_TRUE(FileIsPresent(path)) << path;
  return ReadFileBytes(path);
}

}  // namespace peltrix::testing

#endif  // PELTRIX_TESTS_SUPPORT_GOLDEN_FILES_H_
