#ifndef PELTRIX_TESTS_SUPPORT_TEMP_DIR_H_
#define PELTRIX_TESTS_SUPPORT_TEMP_DIR_H_

#include <set>
#include <string>
#include <string_view>

namespace peltrix::testing {

// Files and directories for tests.
//
// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. `path()` is empty (and the test has
// failed) when it could not be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// The whole content of a file, or "" when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Creates or empties the file and writes `bytes`; false on any failure.
bool WriteFileBytes(const std::string& path, std::string_view bytes);
bool FileIsPresent(const std::string& path);
// The names in a directory, without "." and "..".
std::set<std::string> DirectoryEntries(const std::string& directory);
// The number of open file descriptors of this process.
int OpenDescriptors();

// Switches the working directory for the object's lifetime.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& directory);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::string previous_;
};

}  // namespace peltrix::testing

#endif  // PELTRIX_TESTS_SUPPORT_TEMP_DIR_H_
