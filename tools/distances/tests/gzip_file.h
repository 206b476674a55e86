/*
 * Gives tests a helper that writes bytes as a gzip file through zlib.
 */
#ifndef PELTRIX_TOOLS_DISTANCES_TESTS_GZIP_FILE_H_
#define PELTRIX_TOOLS_DISTANCES_TESTS_GZIP_FILE_H_

#include <zlib.h>

#include <string>
#include <string_view>

namespace peltrix::dist::testing {

// Writes `bytes` gzip-compressed to `path`; false when that fails.
inline bool WriteGzip(const std::string& path, std::string_view bytes) {
  gzFile file = gzopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written =
      gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())) ==
      static_cast<int>(bytes.size());
  // Closing comes first in the condition so that the file is closed even after a short write; it
  // also reports errors met while flushing the last data.
  return gzclose(file) == Z_OK && written;
}

}  // namespace peltrix::dist::testing

#endif  // PELTRIX_TOOLS_DISTANCES_TESTS_GZIP_FILE_H_
