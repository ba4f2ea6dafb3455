// Geometry detection for BIOS disks (the IDE branch lives in ide_geometry.cpp).
#include "disk/geometry.h"

#include <array>

#include "disk/ide_geometry.h"
#include "disk/int32.h"
#include "disk/little_endian.h"

namespace zandrel {
namespace {

// INT 13h AH=48h result buffer, as the BIOS enhanced disk drive services lay it out.
constexpr std::size_t kEddBufferSize = 30;
constexpr std::size_t kEddCylinders = 4;
constexpr std::size_t kEddHeads = 8;
constexpr std::size_t kEddSectorsPerTrack = 12;
constexpr std::size_t kEddTotalLow = 16;
constexpr std::size_t kEddTotalHigh = 20;

constexpr std::uint16_t kExtensionsAsk = 0x55AA;
constexpr std::uint16_t kExtensionsAnswer = 0xAA55;

// INT 13h AH=41h: does the BIOS offer the extensions for this drive? Judged by BX alone.
bool CheckExtensions(Machine& machine, std::int16_t drive) {
  Registers regs;
  regs.ax = 0x4100;
  regs.bx = kExtensionsAsk;
  regs.dx = static_cast<std::uint16_t>(drive);
  machine.Interrupt(kDiskInterrupt, regs);
  return regs.bx == kExtensionsAnswer;
}

void DetectBiosGeometry(Machine& machine, std::int16_t drive, std::int32_t& cylinders,
                        std::int32_t& heads, std::int32_t& sectors, DiskRecord& disk) {
  disk.HasExtensions = CheckExtensions(machine, drive) ? -1 : 0;

  Registers regs;
  regs.ax = 0x0800;
  regs.dx = static_cast<std::uint16_t>(drive);
  machine.Interrupt(kDiskInterrupt, regs);
  const std::int32_t spt = regs.cl() & 0x3F;
  const std::int32_t hds = HighByte(regs.dx) + 1;
  std::int32_t cyl = (regs.cl() & 0xC0) * 4 + HighByte(regs.cx) + 1;

  if (CheckExtensions(machine, drive)) {
    std::array<std::uint8_t, kEddBufferSize> edd{};
    Store16(edd, 0, kEddBufferSize);
    Registers ask;
    ask.ax = 0x4800;
    ask.dx = static_cast<std::uint16_t>(drive);
    const FarPointer at = machine.BufferAddress(edd);
    ask.ds = at.segment;
    ask.si = at.offset;
    machine.Interrupt(kDiskInterrupt, ask);
    if (cyl < LoadSigned32(edd, kEddCylinders) && hds == LoadSigned32(edd, kEddHeads) &&
        spt == LoadSigned32(edd, kEddSectorsPerTrack)) {
      cyl = LoadSigned32(edd, kEddCylinders);
    }
    const std::int32_t total = LoadSigned32(edd, kEddTotalLow);
    if (total > 0 && Load32(edd, kEddTotalHigh) == 0) {
      disk.TotalSectors = total;
      const std::int32_t per_cylinder = Mul32(hds, spt);
      // A BIOS that reports 0 sectors per track gives no cylinder count at all (below).
      if (per_cylinder != 0) {
        const std::int32_t t = Div32(total, per_cylinder);
        if (cyl < t) cyl = t;
      }
    }
  } else {
    disk.TotalSectors = Mul32(Mul32(cyl, hds), spt);
  }
  if (spt == 0) cyl = 0;

  disk.Cylinders = cylinders = cyl;
  disk.Heads = heads = hds;
  disk.Sectors = sectors = spt;
  disk.DriveCode = drive;
}

}  // namespace

void DetectGeometry(DiskAccess& io, std::int16_t drive, std::int32_t& cylinders,
                    std::int32_t& heads, std::int32_t& sectors, DiskRecord& disk) {
  if (IsBiosDisk(drive)) {
    DetectBiosGeometry(*io.machine, drive, cylinders, heads, sectors, disk);
  } else {
    DetectIdeGeometry(io, drive, cylinders, heads, sectors, disk);
  }
}

std::int16_t LastBiosDrive(Machine& machine) {
  Registers regs;
  regs.ax = 0x0800;
  regs.dx = 0x0080;
  machine.Interrupt(kDiskInterrupt, regs);
  if (regs.carry()) return 0;
  return static_cast<std::int16_t>((regs.dx & 0x3F) + 127);
}

}  // namespace zandrel
