// Geometry detection: the selected disk's logical geometry and the facts its reads need.
#pragma once

#include <cstdint>

#include "disk/disk_access.h"
#include "disk/disk_record.h"

namespace zandrel {

// Fills `disk` for `drive` and returns its cylinders, heads and sectors per track in the
// three numbers. BIOS disks: the BIOS's own geometry (INT 13h AH=08h), with the cylinder
// count raised when the extensions (AH=41h, AH=48h) report a larger disk. IDE positions:
// the device's IDENTIFY data, translated. Cylinders come back 0 when they cannot be
// detected and -1 when the IDE position holds no usable device (heads and sectors are then
// returned as passed).
void DetectGeometry(DiskAccess& io, std::int16_t drive, std::int32_t& cylinders,
                    std::int32_t& heads, std::int32_t& sectors, DiskRecord& disk);

// The DriveCode of the last BIOS hard disk (127 plus their number), 0 when the BIOS fails.
std::int16_t LastBiosDrive(Machine& machine);

// Bits 8 to 15 of x; and the low byte of x moved into the high byte.
inline std::uint16_t HighByte(std::uint16_t x) { return static_cast<std::uint16_t>(x >> 8); }
inline std::uint16_t ByteToHigh(std::uint16_t x) {
  return static_cast<std::uint16_t>((x & 0xFF) << 8);
}

}  // namespace zandrel
