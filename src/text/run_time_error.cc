#include "text/run_time_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "text/io_error.h"
#include "text/program_stop.h"
#include "text/text_output.h"

namespace peltrix::text {

std::string RunTimeErrorLine(int number, std::uint16_t segment,
                             std::uint16_t offset) {
  char line[48];
  const int length = std::snprintf(
      line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", number,
      static_cast<unsigned>(segment), static_cast<unsigned>(offset));
  if (length < 0) return std::string();
  return std::string(line, static_cast<std::size_t>(length) < sizeof line
                               ? static_cast<std::size_t>(length)
                               : sizeof line - 1);
}

void RunTimeErrorLocation(CallSite where, std::uint16_t* segment,
                          std::uint16_t* offset) {
  // The segment names the source file by its base name only, so that it does
  // not depend on where the tree was built.
  std::string_view file = where.file;
  const std::size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : file) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  *segment = static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
  *offset =
      static_cast<std::uint16_t>(static_cast<unsigned>(where.line) & 0xFFFFu);
}

void StopWithRunTimeError(int number, CallSite where) {
  // Full file buffers written by now are in their files (or their own
  // failure stops the program first), and what the screen had gathered
  // comes before the error line.
  WriteGatheredFiles();
  FlushScreenForStop();
  RunStopCleanup();
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  RunTimeErrorLocation(where, &segment, &offset);
  const std::string line = RunTimeErrorLine(number, segment, offset);
  // Straight to file descriptor 1: the output that failed may be the one a
  // buffered stream would use.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n =
        ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  std::exit(number);
}

void CheckIoError(CallSite where) {
  const int number = PendingIoError();
  if (number != 0) StopWithRunTimeError(number, where);
}

}  // namespace peltrix::text
