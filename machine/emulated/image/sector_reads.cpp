// The sectors a disk cannot read, and reading up to the first of them.
#include "machine/emulated/image/sector_reads.h"

#include <algorithm>

#include "hw/sector.h"

namespace zandrel {

void SectorRanges::Add(std::uint64_t first, std::uint64_t last) {
  ranges_.emplace_back(first, last);
}

void SectorRanges::Add(const SectorRanges& other) {
  ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
}

std::optional<std::uint64_t> SectorRanges::FirstWithin(std::uint64_t first,
                                                       std::uint64_t count) const {
  if (count == 0) return std::nullopt;
  // Written so that it cannot wrap: the run's last sector, held at the top of the range.
  const std::uint64_t last = count - 1 > UINT64_MAX - first ? UINT64_MAX : first + (count - 1);
  std::optional<std::uint64_t> lowest;
  for (const auto& [low, high] : ranges_) {
    if (low > last || high < first) continue;
    const std::uint64_t hit = std::max(low, first);
    if (!lowest || hit < *lowest) lowest = hit;
  }
  return lowest;
}

}  // namespace zandrel
