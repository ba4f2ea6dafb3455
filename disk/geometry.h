// Geometry detection: the selected disk's logical geometry and the facts its reads need.
#pragma once

#include <cstdint>

#include "disk/disk_access.h"
#include "disk/disk_record.h"

namespace zandrel {

// What geometry detection found.
enum class GeometryStatus {
  kDetected,          // cylinders, heads and sectors are the disk's
  kCylindersUnknown,  // a cylinder count of 0: it cannot be detected
  kDiskNotFound,      // no usable device at the IDE position (or a cylinder count of -1)
  kTimedOut,          // the device stayed busy: the run ends
};

// Fills `disk` for `drive`, its cylinders, heads and sectors per track among the rest, and
// returns what was found. BIOS disks: the BIOS's own geometry (INT 13h AH=08h), with the
// cylinder count raised when the extensions (AH=41h, AH=48h) report a larger disk. IDE
// positions: the device's IDENTIFY data, translated. A failed identification leaves heads
// and sectors 0; a time-out leaves the geometry as it was.
GeometryStatus DetectGeometry(DiskAccess& io, std::int16_t drive, DiskRecord& disk);

// The status that a detected cylinder count stands for: 0 cannot be detected, -1 is no disk.
GeometryStatus StatusOfCylinders(std::int32_t cylinders);

// What INT 13h AH=08h GET DRIVE PARAMETERS reports for `drive`: its geometry (cylinders and
// heads one more than the last ones it names) and the DriveCode of the last BIOS hard disk,
// 127 plus the number of hard disks in DL's low six bits; `failed` when the carry flag is set.
struct BiosParameters {
  bool failed = false;
  std::int32_t Cylinders = 0;
  std::int32_t Heads = 0;
  std::int32_t Sectors = 0;
  std::int16_t LastDrive = 0;
};
BiosParameters GetDriveParameters(Machine& machine, std::int16_t drive);

// The DriveCode of the last BIOS hard disk (127 plus their number), 0 when the BIOS fails.
std::int16_t LastBiosDrive(Machine& machine);

// Bits 8 to 15 of x; and the low byte of x moved into the high byte.
inline std::uint16_t HighByte(std::uint16_t x) { return static_cast<std::uint16_t>(x >> 8); }
inline std::uint16_t ByteToHigh(std::uint16_t x) {
  return static_cast<std::uint16_t>((x & 0xFF) << 8);
}

}  // namespace zandrel
