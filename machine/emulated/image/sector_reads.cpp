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

SectorsRead ReadUpToUnreadable(const SectorReader& reader, const SectorRanges& bad,
                               std::uint64_t lba, std::uint32_t count,
                               std::span<std::uint8_t> out, Copy copy) {
  std::uint32_t readable = count;
  if (const std::optional<std::uint64_t> first_bad = bad.FirstWithin(lba, count)) {
    readable = static_cast<std::uint32_t>(*first_bad - lba);
  }
  if (count == 0) return {};
  if (readable == 0) return {0, ReadStop::kBadSector};
  if (readable < count) copy = Copy::kAlways;
  const SectorsRead got =
      reader(lba, readable, out.first(std::size_t{readable} * kSectorSize), copy);
  if (got.sectors == readable && readable < count) return {readable, ReadStop::kBadSector};
  return got;
}

}  // namespace zandrel
