#include "distances/input/page_mapping.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace peltrix::dist {

namespace {

// The pages wholly inside `stretches`, in parts of at most 2 MiB that each
// lie within one 2 MiB stretch of addresses.
std::vector<std::pair<char*, std::size_t>> PagesWithin(
    std::span<const std::pair<const void*, const void*>> stretches) {
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kStretch = std::uintptr_t{2} << 20;
  std::vector<std::pair<char*, std::size_t>> parts;
  for (const auto& [begin, end] : stretches) {
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const auto last = reinterpret_cast<std::uintptr_t>(end);
    std::uintptr_t from = (first + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t to = last & ~(kPage - 1);
    char* const base = static_cast<char*>(const_cast<void*>(begin));
    while (from < to) {
      const std::uintptr_t next =
          std::min(to, (from + kStretch) & ~(kStretch - 1));
      parts.emplace_back(base + (from - first), next - from);
      from = next;
    }
  }
  return parts;
}

}  // namespace

void AskForLargePages(
    std::span<const std::pair<const void*, const void*>> stretches) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  for (const auto& [begin, end] : stretches) {
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const auto last = reinterpret_cast<std::uintptr_t>(end);
    const std::uintptr_t from = (first + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t to = last & ~(kLargePage - 1);
    char* const base = static_cast<char*>(const_cast<void*>(begin));
    // Only a hint: without it the memory has pages of the usual size.
    if (from < to) {
      (void)::madvise(base + (from - first), to - from, MADV_HUGEPAGE);
    }
  }
#else
  (void)stretches;
#endif
}

void MapAhead(std::span<const std::pair<const void*, const void*>> stretches,
              ThreadTeam& team) {
  AskForLargePages(stretches);
#if defined(MADV_POPULATE_WRITE)
  const std::vector<std::pair<char*, std::size_t>> parts =
      PagesWithin(stretches);
  team.Run(parts.size(), [&](unsigned /*worker*/, std::size_t k) {
    // Only a hint: a kernel without it maps the pages as they are written.
    (void)::madvise(parts[k].first, parts[k].second, MADV_POPULATE_WRITE);
  });
#else
  (void)stretches;
  (void)team;
#endif
}

void GiveBack(std::span<const std::pair<const void*, const void*>> stretches,
              ThreadTeam& team) {
  const std::vector<std::pair<char*, std::size_t>> parts =
      PagesWithin(stretches);
  team.Run(parts.size(), [&](unsigned /*worker*/, std::size_t k) {
    // Only a hint too: what it leaves is given back when the memory is.
    (void)::madvise(parts[k].first, parts[k].second, MADV_DONTNEED);
  });
}

}  // namespace peltrix::dist
