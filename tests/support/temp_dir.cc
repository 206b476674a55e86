/*
 * Gives tests a scratch directory, whole-file reads and writes, counts and listings of directory
 * entries, and a temporary change of working directory. Filesystem calls take an error code, so
 * trouble shows as an empty, false or short result; the two constructors report it as a test
 * failure.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace peltrix::testing {

TempDir::TempDir() {
  std::error_code error;
  std::string pattern =
      (std::filesystem::temp_directory_path(error) / "peltrix-XXXXXX").string();
  if (error) pattern = "/tmp/peltrix-XXXXXX";
  // mkdtemp fills in the six X's in place, so it needs the string's own writable buffer, and
  // `pattern` then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory";
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Still empty when the constructor made no directory, so nothing is removed.
  if (path_.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::string TempDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a write error that shows only now is seen by the
  // test below, as is a failed open.
  out.close();
  return !out.fail();
}

std::set<std::string> DirectoryEntries(const std::string& directory) {
  std::set<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error);
       !error && it != std::filesystem::directory_iterator();
       it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

int OpenDescriptors() {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator();
       it.increment(error)) {
    // The descriptor that the iterator itself holds on this directory is counted too, so compare
    // two counts.
    ++count;
  }
  return count;
}

bool FileIsPresent(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& directory) {
  std::error_code error;
  previous_ = std::filesystem::current_path(error).string();
  std::filesystem::current_path(directory, error);
  if (error) ADD_FAILURE() << "cannot change to " << directory;
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::error_code error;
  std::filesystem::current_path(previous_, error);
}

}  // namespace peltrix::testing
