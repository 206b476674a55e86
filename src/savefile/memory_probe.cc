#include "savefile/memory_probe.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string>

#include "savefile/save_file_format.h"

namespace peltrix::savefile {
namespace {

// The whole of a small /proc file; empty when it cannot be read.
std::string ReadSmallFile(const char* path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// The whole of a /proc file open at `fd`, read from its start; empty when it
// cannot be read.
std::string ReadWholeFile(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got =
        ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// The soft limit of `resource`, absent when it is not set.
std::optional<std::uint64_t> SoftLimit(int resource) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) return std::nullopt;
  if (limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

// Room under `limit`, whose current use is the `use_key` line of
// /proc/self/status. A limit whose use is unknown leaves no room that can
// be vouched for.
std::optional<std::uint64_t> RoomUnderLimit(std::optional<std::uint64_t> limit,
                                            std::string_view status,
                                            std::string_view use_key) {
  if (!limit) return std::nullopt;
  const std::optional<std::uint64_t> used = KilobyteField(status, use_key);
  return RoomUnder(*limit, used.value_or(*limit));
}

}  // namespace

bool EnoughMemory(std::int16_t n, MemoryProbe& memory) {
  if (n <= 0) return true;
  // At most 32767 * 18582, far inside 64 bits.
  const std::uint64_t needed = static_cast<std::uint64_t>(n) * RecordSize;
  return memory.LargestFreeBlock() >= needed;
}

std::uint64_t RoomUnder(std::uint64_t limit, std::uint64_t used) {
  return used >= limit ? 0 : limit - used;
}

std::uint64_t ChooseFreeFigure(std::optional<std::uint64_t> address_room,
                               std::optional<std::uint64_t> data_room,
                               std::optional<std::uint64_t> available) {
  if (address_room && data_room) return std::min(*address_room, *data_room);
  if (address_room) return *address_room;
  if (data_room) return *data_room;
  if (available) return *available;
  return PlatformMemoryProbe::kGenerousFigure;
}

std::optional<std::uint64_t> KilobyteField(std::string_view text,
                                           std::string_view key) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    const std::size_t digits = line.find_first_not_of(" \t");
    if (digits == std::string_view::npos) return std::nullopt;
    std::uint64_t kilobytes = 0;
    const char* first = line.data() + digits;
    const char* last = line.data() + line.size();
    const auto [ptr, ec] = std::from_chars(first, last, kilobytes);
    if (ec != std::errc() || ptr == first) return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (kilobytes > kMax / 1024) return kMax;
    return kilobytes * 1024;
  }
  return std::nullopt;
}

PlatformMemoryProbe::~PlatformMemoryProbe() {
  if (meminfo_fd_ >= 0) ::close(meminfo_fd_);
}

std::uint64_t PlatformMemoryProbe::LargestFreeBlock() {
  const std::optional<std::uint64_t> address_limit = SoftLimit(RLIMIT_AS);
  const std::optional<std::uint64_t> data_limit = SoftLimit(RLIMIT_DATA);
  // The process's use matters only under a limit; without one the costly
  // status file is not read.
  const std::string status = address_limit || data_limit
                                 ? ReadSmallFile("/proc/self/status")
                                 : std::string();
  const std::optional<std::uint64_t> address_room =
      RoomUnderLimit(address_limit, status, "VmSize:");
  const std::optional<std::uint64_t> data_room =
      RoomUnderLimit(data_limit, status, "VmData:");
  std::optional<std::uint64_t> available;
  if (!address_room && !data_room) {
    if (meminfo_fd_ < 0)
      meminfo_fd_ = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (meminfo_fd_ >= 0) {
      available = KilobyteField(ReadWholeFile(meminfo_fd_), "MemAvailable:");
    }
  }
  return ChooseFreeFigure(address_room, data_room, available);
}

}  // namespace peltrix::savefile
