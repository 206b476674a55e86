#ifndef PELTRIX_SAVEFILE_MEMORY_PROBE_H_
#define PELTRIX_SAVEFILE_MEMORY_PROBE_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace peltrix::savefile {

// The size of the largest block of memory the process can still obtain.
// Tests replace it to reach the loader's memory messages.
class MemoryProbe {
 public:
  virtual ~MemoryProbe() = default;
  virtual std::uint64_t LargestFreeBlock() = 0;
};

// The platform's figure: what the address-space and data-segment limits
// (getrlimit RLIMIT_AS, RLIMIT_DATA) still allow beyond the process's
// current use, the smaller of the two when both are set; with neither limit
// set, MemAvailable of /proc/meminfo; failing that, kGenerousFigure.
class PlatformMemoryProbe : public MemoryProbe {
 public:
  static constexpr std::uint64_t kGenerousFigure = std::uint64_t{1} << 40;
  PlatformMemoryProbe() = default;
  ~PlatformMemoryProbe() override;
  PlatformMemoryProbe(const PlatformMemoryProbe&) = delete;
  PlatformMemoryProbe& operator=(const PlatformMemoryProbe&) = delete;
  std::uint64_t LargestFreeBlock() override;

 private:
  // /proc/meminfo, opened by the first figure that needs it and kept open:
  // each figure reads it again from its start, which the system writes
  // anew for every such read, so each sees the memory as it is then.
  int meminfo_fd_ = -1;
};

// True when `memory` can still provide n records of RecordSize bytes; a tie
// counts as enough. Always true for n <= 0.
bool EnoughMemory(std::int16_t n, MemoryProbe& memory);

// The pieces of the platform figure, apart so that they can be tested.

// Room left under a limit of `limit` bytes when `used` are in use; 0 when
// the use already reaches the limit.
std::uint64_t RoomUnder(std::uint64_t limit, std::uint64_t used);

// The figure from the room under each limit (absent when that limit is not
// set) and the memory available (absent when unknown).
std::uint64_t ChooseFreeFigure(std::optional<std::uint64_t> address_room,
                               std::optional<std::uint64_t> data_room,
                               std::optional<std::uint64_t> available);

// The value in bytes of a "Key:   <number> kB" line of a /proc file such as
// /proc/meminfo or /proc/self/status; absent when there is no such line or
// its number does not parse.
std::optional<std::uint64_t> KilobyteField(std::string_view text,
                                           std::string_view key);

}  // namespace peltrix::savefile

#endif  // PELTRIX_SAVEFILE_MEMORY_PROBE_H_
