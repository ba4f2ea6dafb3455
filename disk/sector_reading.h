// Sectors of the selected disk by LBA, with an eight-sector read-ahead, and CHS -> LBA.
#pragma once

#include <cstdint>
#include <span>

#include "disk/disk_access.h"
#include "disk/disk_record.h"
#include "hw/disk_geometry.h"

namespace zandrel {

// Every read takes the machine and the cache, where the bytes go, which sectors, and last the
// disk: (io, buffer, lba[, count], disk).

// Reads the sector at `lba` into the 512-byte `buffer`: kDone when it was read. Serves the
// sector from the read-ahead cache when it holds it; otherwise reads eight sectors from
// `lba` on into the cache, or, when that fails, the one sector alone (a time-out of the
// eight-sector read is not followed by another read). An `lba` outside
// 0 .. Cylinders x Heads x Sectors - 1 is refused (kFailed) with the buffer unchanged.
DiskResult ReadSector(DiskAccess& io, std::span<std::uint8_t> buffer, std::int32_t lba,
                      const DiskRecord& disk);

// As ReadSector, but leaves the sector where it lies: `sector` shows its 512 bytes until the
// next read through the cache. A sector read alone goes into `buffer`, which `sector` then
// shows; after any result but kDone, `sector` is left as it was.
DiskResult ViewSector(DiskAccess& io, std::span<std::uint8_t> buffer, std::int32_t lba,
                      const DiskRecord& disk, std::span<const std::uint8_t>& sector);

// Reads `count` sectors from `lba` on into `buffer`, which must be count x 512 bytes: kDone
// when all were read. After any other result the buffer's contents are not to be used.
DiskResult ReadSectors(DiskAccess& io, std::span<std::uint8_t> buffer, std::int32_t lba,
                       std::int16_t count, const DiskRecord& disk);

// LBA = (cylinder x Heads + head) x Sectors + sector - 1, in wrapping 32-bit arithmetic.
std::int32_t ChsToLba(std::int32_t cylinder, std::int16_t head, std::int16_t sector,
                      const DiskRecord& disk);

}  // namespace zandrel
