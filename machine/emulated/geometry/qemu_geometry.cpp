// QEMU's geometry guess (hw/block/hd-geometry.c) and SeaBIOS's translations (src/block.c).
#include "machine/emulated/geometry/qemu_geometry.h"

#include "base/little_endian.h"
#include "hw/mbr.h"
#include "hw/sector.h"

namespace zandrel {
namespace {

constexpr std::uint32_t kMostLbaHeads = 255;
// Up to this many physical cylinders x heads QEMU asks for LARGE rather than LBA.
constexpr std::uint64_t kMostLargeTracks = 131072;
constexpr std::uint32_t kMostLargeHeads = 127;  // LARGE stops doubling once past it

}  // namespace

ChsGeometry GeometryBySize(std::uint64_t sectors) {
  std::uint64_t cylinders = sectors / (std::uint64_t{kPhysicalHeads} * kPhysicalSectors);
  if (cylinders < kMinPhysicalCylinders) cylinders = kMinPhysicalCylinders;
  if (cylinders > kMaxPhysicalCylinders) cylinders = kMaxPhysicalCylinders;
  return {static_cast<std::uint32_t>(cylinders), kPhysicalHeads, kPhysicalSectors};
}

ChsGeometry LbaTranslation(std::uint64_t sectors) {
  if (sectors > std::uint64_t{kMaxLogicalSectors} * kMostLbaHeads * kMaxLogicalCylinders) {
    return {kMaxLogicalCylinders, kMostLbaHeads, kMaxLogicalSectors};
  }
  const auto tracks = static_cast<std::uint32_t>(sectors / kMaxLogicalSectors);
  const std::uint32_t wanted = tracks / kMaxLogicalCylinders;
  std::uint32_t heads = kMostLbaHeads;
  for (const std::uint32_t step : {16u, 32u, 64u, 128u}) {
    if (wanted <= step) {
      heads = step;
      break;
    }
  }
  const std::uint32_t cylinders = tracks / heads;
  return {cylinders < kMaxLogicalCylinders ? cylinders : kMaxLogicalCylinders, heads,
          kMaxLogicalSectors};
}

std::optional<ChsGeometry> GuessFromPartitionTable(std::span<const std::uint8_t> sector0,
                                                   std::uint64_t sectors) {
  if (sector0.size() != kSectorSize || sector0[mbr::kSignature] != mbr::kSignature0 ||
      sector0[mbr::kSignature + 1] != mbr::kSignature1) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < mbr::kEntries; ++i) {
    const std::size_t at = mbr::kTable + i * mbr::kEntryBytes;
    const std::uint8_t end_head = sector0[at + mbr::kEndChs + mbr::kChsHead];
    if (Load32(sector0, at + mbr::kSectorCount) == 0 || end_head == 0) continue;
    // The entry is taken to end on a cylinder's last sector.
    const std::uint32_t heads = end_head + 1u;
    const std::uint32_t per_track = sector0[at + mbr::kEndChs + mbr::kChsSector] & 0x3Fu;
    if (per_track == 0) continue;
    const std::uint64_t cylinders = sectors / (std::uint64_t{heads} * per_track);
    if (cylinders < 1 || cylinders > kMaxPhysicalCylinders) continue;
    return ChsGeometry{static_cast<std::uint32_t>(cylinders), heads, per_track};
  }
  return std::nullopt;
}

QemuGeometry GuessQemuGeometry(std::span<const std::uint8_t> sector0, std::uint64_t sectors) {
  const std::optional<ChsGeometry> guess = GuessFromPartitionTable(sector0, sectors);
  const ChsGeometry by_size = GeometryBySize(sectors);
  if (!guess) {
    const bool fits = by_size.cylinders <= kMaxLogicalCylinders &&
                      by_size.heads <= kPhysicalHeads && by_size.sectors <= kMaxLogicalSectors;
    return {by_size, fits ? BiosTranslation::kNone : BiosTranslation::kLba};
  }
  // A guess of more than 16 heads was a translated geometry: the device keeps its own.
  if (guess->heads > kPhysicalHeads) {
    const bool large = std::uint64_t{by_size.cylinders} * by_size.heads <= kMostLargeTracks;
    return {by_size, large ? BiosTranslation::kLarge : BiosTranslation::kLba};
  }
  return {*guess, BiosTranslation::kNone};
}

ChsGeometry BiosLogicalGeometry(const QemuGeometry& geometry, std::uint64_t sectors) {
  ChsGeometry logical = geometry.physical;
  switch (geometry.translation) {
    case BiosTranslation::kNone:
      break;
    case BiosTranslation::kLba:
      logical = LbaTranslation(sectors);
      break;
    case BiosTranslation::kLarge:
      while (logical.cylinders > kMaxLogicalCylinders) {
        logical.cylinders >>= 1;
        logical.heads <<= 1;
        if (logical.heads > kMostLargeHeads) break;
      }
      break;
  }
  if (logical.cylinders > kMaxLogicalCylinders) logical.cylinders = kMaxLogicalCylinders;
  return logical;
}

}  // namespace zandrel
