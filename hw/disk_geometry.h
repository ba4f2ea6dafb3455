// A disk's cylinder/head/sector geometry, and the two that a disk of N sectors gets under
// QEMU: the device's physical one and the BIOS's LBA translation.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace zandrel {

// Cylinders, heads and sectors per track.
struct ChsGeometry {
  std::uint32_t cylinders = 0;
  std::uint32_t heads = 0;
  std::uint32_t sectors = 0;
};

// QEMU's default physical geometry: 16 heads, 63 sectors, cylinders clamped 2..16383.
inline constexpr std::uint32_t kPhysicalHeads = 16;
inline constexpr std::uint32_t kPhysicalSectors = 63;
inline constexpr std::uint32_t kMinPhysicalCylinders = 2;
inline constexpr std::uint32_t kMaxPhysicalCylinders = 16383;
// The most sectors that geometry can describe.
inline constexpr std::uint64_t kMaxPhysicalGeometrySectors =
    std::uint64_t{kMaxPhysicalCylinders} * kPhysicalHeads * kPhysicalSectors;

// The physical geometry of a disk of `sectors` sectors: sectors / (16 x 63) cylinders, held
// to 2..16383.
constexpr ChsGeometry PhysicalGeometry(std::uint64_t sectors) {
  std::uint64_t cylinders = sectors / (std::uint64_t{kPhysicalHeads} * kPhysicalSectors);
  if (cylinders < kMinPhysicalCylinders) cylinders = kMinPhysicalCylinders;
  if (cylinders > kMaxPhysicalCylinders) cylinders = kMaxPhysicalCylinders;
  return {static_cast<std::uint32_t>(cylinders), kPhysicalHeads, kPhysicalSectors};
}

// The BIOS's LBA translation (SeaBIOS under QEMU): 63 sectors, heads the first of 16, 32, 64
// and 128 that keeps the disk within 1024 cylinders (else 255), at most 1024 cylinders.
inline constexpr std::uint32_t kLogicalSectors = 63;
inline constexpr std::uint32_t kMaxLogicalCylinders = 1024;
inline constexpr std::uint32_t kMaxLogicalHeads = 255;

constexpr ChsGeometry LbaTranslation(std::uint64_t sectors) {
  if (sectors > std::uint64_t{kLogicalSectors} * kMaxLogicalHeads * kMaxLogicalCylinders) {
    return {kMaxLogicalCylinders, kMaxLogicalHeads, kLogicalSectors};
  }
  const auto tracks = static_cast<std::uint32_t>(sectors / kLogicalSectors);
  const std::uint32_t wanted = tracks / kMaxLogicalCylinders;
  std::uint32_t heads = kMaxLogicalHeads;
  for (const std::uint32_t step : {16u, 32u, 64u, 128u}) {
    if (wanted <= step) {
      heads = step;
      break;
    }
  }
  const std::uint32_t cylinders = tracks / heads;
  return {cylinders < kMaxLogicalCylinders ? cylinders : kMaxLogicalCylinders, heads,
          kLogicalSectors};
}

}  // namespace zandrel
