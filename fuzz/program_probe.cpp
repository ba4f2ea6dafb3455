// The program's disk operations on a machine's drives.
#include "fuzz/program_probe.h"

#include <array>
#include <span>

#include "disk/geometry.h"
#include "disk/sector_reading.h"

namespace zandrel::fuzz {

void ProbeProgram(Machine& machine, const std::vector<std::int16_t>& drives, std::uint32_t lba) {
  for (const std::int16_t drive : drives) {
    DiskAccess io;
    io.machine = &machine;
    DiskRecord disk;
    const GeometryStatus status = DetectGeometry(io, drive, disk);
    if (status != GeometryStatus::kDetected || disk.Cylinders <= 0) continue;
    std::array<std::uint8_t, 3 * kSectorSize> buffer{};
    const auto at = static_cast<std::int32_t>(lba & 0x7FFFFFFF);
    ReadSector(io, std::span(buffer).first(kSectorSize), at, disk);
    ReadSectors(io, buffer, at, 3, disk);
  }
}

}  // namespace zandrel::fuzz
