// A disk's cylinder/head/sector geometry, and the limits the ATA and INT 13h CHS fields set.
#pragma once

#include <cstdint>

namespace zandrel {

// Cylinders, heads and sectors per track.
struct ChsGeometry {
  std::uint32_t cylinders = 0;
  std::uint32_t heads = 0;
  std::uint32_t sectors = 0;
};

// The most cylinders an ATA device's CHS geometry names (IDENTIFY word 1, ATA-1 and later).
inline constexpr std::uint32_t kMaxPhysicalCylinders = 16383;
// INT 13h's CHS registers: ten bits of cylinder, six of sector (from 1).
inline constexpr std::uint32_t kMaxLogicalCylinders = 1024;
inline constexpr std::uint32_t kMaxLogicalSectors = 63;

}  // namespace zandrel
