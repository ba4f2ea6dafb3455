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

// One sector's address: cylinder, head, and sector counted from 1.
struct ChsAddress {
  std::int32_t cylinder = 0;
  std::int32_t head = 0;
  std::int32_t sector = 0;
};

// LBA = (cylinder x heads + head) x sectors + sector - 1, ATA's mapping of a CHS address, in
// the arithmetic of `Unsigned`: 32 bits wrap as the program's 32-bit numbers do, 64 bits are
// exact for every address the registers can hold.
template <typename Unsigned>
constexpr Unsigned LbaOfChs(Unsigned cylinder, Unsigned head, Unsigned sector, Unsigned heads,
                            Unsigned sectors) {
  return (cylinder * heads + head) * sectors + sector - 1;
}

// The address of `lba` in a geometry of `heads` and `sectors` (neither 0), unsigned: the
// inverse of LbaOfChs.
constexpr ChsAddress ChsOfLba(std::uint32_t lba, std::uint32_t heads, std::uint32_t sectors) {
  return {static_cast<std::int32_t>(lba / sectors / heads),
          static_cast<std::int32_t>(lba / sectors % heads),
          static_cast<std::int32_t>(lba % sectors + 1)};
}

// The most cylinders an ATA device's CHS geometry names (IDENTIFY word 1, ATA-1 and later).
inline constexpr std::uint32_t kMaxPhysicalCylinders = 16383;
// INT 13h's CHS registers: ten bits of cylinder, six of sector (from 1).
inline constexpr std::uint32_t kMaxLogicalCylinders = 1024;
inline constexpr std::uint32_t kMaxLogicalSectors = 63;

}  // namespace zandrel
