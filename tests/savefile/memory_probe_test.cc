/*
 * Checks the arithmetic that decides whether a number of records fits into memory, and the probe
 * that supplies the figure for it. The pure functions run through tables of cases placed at and
 * next to their boundaries. The probe is then compared with what the kernel reports: in child
 * processes under a lowered resource limit, so that the limit does not bind the test process
 * itself, and in the test process against /proc/meminfo. KilobyteField is both under test and the
 * tool that reads the reference values for the probe tests.
 */
#include "savefile/memory_probe.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/memory_doubles.h"

namespace peltrix::savefile {
namespace {

TEST(EnoughMemory, ComparesWithRecordsTimesRecordSize) {
  // The need of the largest count an int16 can hold: 608876394 bytes.
  constexpr std::uint64_t kMost = std::uint64_t{32767} * 18582;
  struct Case {
    std::int16_t n;
    std::uint64_t figure;
    bool enough;
  };
  // Room equal to the need is enough: two records need 37164 bytes, so 37163 is refused. Zero and
  // negative counts need nothing and pass even with a figure of 0.
  const Case cases[] = {
      {0, 0, true},           {-1, 0, true},
      {-32768, 0, true},      {1, 18581, false},
      {1, 18582, true},       {1, 18583, true},
      {2, 37163, false},      {2, 37164, true},
      {20, 20 * 18582, true}, {20, 20 * 18582 - 1, false},
      {32767, kMost, true},   {32767, kMost - 1, false},
      {32767, 0, false},      {1, UINT64_MAX, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << " " << c.figure);
    testing::FixedMemory memory(c.figure);
    EXPECT_EQ(EnoughMemory(c.n, memory), c.enough);
  }
}

TEST(RoomUnder, NeverBelowZero) {
  EXPECT_EQ(RoomUnder(100, 30), 70u);
  EXPECT_EQ(RoomUnder(100, 100), 0u);
  // In unsigned arithmetic 100 - 130 would wrap to a huge figure, so use above the limit has to
  // come out as 0.
  EXPECT_EQ(RoomUnder(100, 130), 0u);
  EXPECT_EQ(RoomUnder(UINT64_MAX, 0), UINT64_MAX);
}

TEST(ChooseFreeFigure, LimitsFirstThenAvailableThenGenerous) {
  using Figure = std::optional<std::uint64_t>;
  struct Case {
    Figure address, data, available;
    std::uint64_t figure;
  };
  // With both limits present the lower one wins, and a limit is taken even where the available
  // memory is smaller: {10, 20, 5} gives 10. A present 0 is a real figure and not an absence, so
  // {0, absent, 5} gives 0.
  const Case cases[] = {
      {10, 20, 5, 10},
      {30, 20, 5, 20},
      {10, std::nullopt, 5, 10},
      {std::nullopt, 20, 5, 20},
      {0, std::nullopt, 5, 0},
      {std::nullopt, std::nullopt, 5, 5},
      {std::nullopt, std::nullopt, 0, 0},
      {std::nullopt, std::nullopt, std::nullopt,
       PlatformMemoryProbe::kGenerousFigure},
  };
  for (const Case& c : cases) {
    // Absent figures show up as 18446744073709551615, because -1 converts to the unsigned value
    // type.
    SCOPED_TRACE(::testing::Message()
                 << c.address.value_or(-1) << " " << c.data.value_or(-1) << " "
                 << c.available.value_or(-1));
    EXPECT_EQ(ChooseFreeFigure(c.address, c.data, c.available), c.figure);
  }
  // The generous figure covers a full table many times over.
  EXPECT_GE(PlatformMemoryProbe::kGenerousFigure, std::uint64_t{32767} * 18582);
}

TEST(KilobyteField, FindsTheKeyAtALineStart) {
  // The last line has no newline, so a value that runs up to the end of the text must be found
  // too. "Free:" occurs inside "MemFree:" but starts no line.
  const std::string meminfo =
      "MemTotal:       16314260 kB\n"
      "MemFree:          812344 kB\n"
      "MemAvailable:    9876543 kB\n"
      "Buffers:            1234 kB";
  struct Case {
    std::string_view text, key;
    std::optional<std::uint64_t> bytes;
  };
  // 18014398509481984 is 2^54, and times 1024 it is 2^64, one more than the type holds, so the
  // result stays at the maximum. The twenty nines do not fit even before scaling and give nothing.
  const Case cases[] = {
      {meminfo, "MemAvailable:", std::uint64_t{9876543} * 1024},
      {meminfo, "MemTotal:", std::uint64_t{16314260} * 1024},
      {meminfo, "Buffers:", std::uint64_t{1234} * 1024},
      {meminfo, "Cached:", std::nullopt},
      {meminfo, "Free:", std::nullopt},
      {"VmData:\t     0 kB\n", "VmData:", 0},
      {"VmData:   kB\n", "VmData:", std::nullopt},
      {"VmData:   x12 kB\n", "VmData:", std::nullopt},
      {"VmData:", "VmData:", std::nullopt},
      {"", "VmData:", std::nullopt},
      {"VmData: 99999999999999999999 kB\n", "VmData:", std::nullopt},
      {"VmData: 18014398509481984 kB\n", "VmData:", UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.key << " in " << c.text);
    EXPECT_EQ(KilobyteField(c.text, c.key), c.bytes);
  }
}

// The current use that the probe counts against `resource`, from
// /proc/self/status; absent when unknown.
std::optional<std::uint64_t> CurrentUse(const char* key) {
  std::ifstream status("/proc/self/status");
  std::stringstream text;
  text << status.rdbuf();
  // If the status file cannot be opened, the text stays empty and the result is absent.
  return KilobyteField(text.str(), key);
}

// In a child process: sets the soft limit of `resource` to the current use
// plus 64 MiB and exits with 0 when the probe reports room of about 64 MiB.
[[noreturn]] void ProbeUnderLimit(int resource, const char* key) {
  constexpr std::uint64_t kRoom = std::uint64_t{64} << 20;
  const std::optional<std::uint64_t> used = CurrentUse(key);
  rlimit limit{};
  // _Exit ends the child without running exit handlers or static destructors inherited from the
  // test process. Codes 2 to 4 tell which preparation failed; 1 is left for a wrong figure.
  if (!used || ::getrlimit(resource, &limit) != 0) std::_Exit(2);
  const std::uint64_t wanted = *used + kRoom;
  // setrlimit refuses a soft limit above the hard one, so this case gets its own exit code.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) std::_Exit(3);
  limit.rlim_cur = wanted;
  if (::setrlimit(resource, &limit) != 0) std::_Exit(4);
  PlatformMemoryProbe probe;
  const std::uint64_t figure = probe.LargestFreeBlock();
  std::fprintf(stderr, "figure %llu\n",
               static_cast<unsigned long long>(figure));
  // Reading /proc may itself take a little memory; a few MiB of slack.
  const bool close =
      figure <= kRoom && figure + (std::uint64_t{8} << 20) >= kRoom;
  // Figures from 56 MiB up to and including 64 MiB pass.
  std::_Exit(close ? 0 : 1);
}

TEST(PlatformMemoryProbeDeathTest, ReportsRoomUnderTheDataLimit) {
  EXPECT_EXIT(ProbeUnderLimit(RLIMIT_DATA, "VmData:"),
              ::testing::ExitedWithCode(0), "");
}

TEST(PlatformMemoryProbeDeathTest, ReportsRoomUnderTheAddressSpaceLimit) {
  EXPECT_EXIT(ProbeUnderLimit(RLIMIT_AS, "VmSize:"),
              ::testing::ExitedWithCode(0), "");
}

// Without limits the figure is MemAvailable as it stands at each call: the
// probe keeps /proc/meminfo open, and every call after the first must read
// the whole file again, not the end left by the one before.
TEST(PlatformMemoryProbe, ReadsTheMemoryAvailableAgainAtEveryCall) {
  rlimit address{};
  rlimit data{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &address), 0);
  ASSERT_EQ(::getrlimit(RLIMIT_DATA, &data), 0);
  // A limit takes precedence over MemAvailable in the chosen figure, which could then not be
  // compared with /proc/meminfo.
  if (address.rlim_cur != RLIM_INFINITY || data.rlim_cur != RLIM_INFINITY) {
    GTEST_SKIP() << "a memory limit is set";
  }
  auto available_now = [] {
    std::ifstream meminfo("/proc/meminfo");
    std::stringstream text;
    text << meminfo.rdbuf();
    return KilobyteField(text.str(), "MemAvailable:");
  };
  if (!available_now()) GTEST_SKIP() << "no MemAvailable in /proc/meminfo";
  PlatformMemoryProbe probe;
  for (int call = 0; call < 5; ++call) {
    SCOPED_TRACE(call);
    // Readings on both sides of the call bracket the figure, whichever way the memory moves in
    // between.
    const std::uint64_t before = *available_now();
    const std::uint64_t figure = probe.LargestFreeBlock();
    const std::uint64_t after = *available_now();
    // Other processes move the figure a little meanwhile.
    const std::uint64_t slack = std::uint64_t{256} << 20;
    // The generous figure is the fallback when nothing is known, so meeting it would mean that
    // this call did not get MemAvailable.
    EXPECT_NE(figure, PlatformMemoryProbe::kGenerousFigure);
    EXPECT_LE(figure, std::max(before, after) + slack);
    // Slack is added to the figure rather than taken from the minimum, which would wrap with less
    // than 256 MiB available.
    EXPECT_GE(figure + slack, std::min(before, after));
  }
}

}  // namespace
}  // namespace peltrix::savefile
