// Geometry detection for BIOS disks (the IDE branch lives in ide_geometry.cpp).
#include "disk/geometry.h"

#include <array>

#include "base/int32.h"
#include "base/little_endian.h"
#include "disk/ide_geometry.h"
#include "hw/bios_disk.h"

namespace zandrel {
namespace {

// INT 13h AH=41h: does the BIOS offer the extensions for this drive? Judged by BX alone.
bool CheckExtensions(Machine& machine, std::int16_t drive) {
  Registers regs;
  regs.set_ah(bios::kCheckExtensions);
  regs.bx = bios::kExtensionsAsk;
  regs.dx = static_cast<std::uint16_t>(drive);
  machine.Interrupt(kDiskInterrupt, regs);
  return regs.bx == bios::kExtensionsAnswer;
}

// INT 13h AH=48h into a zeroed buffer whose size word is 30; a call that fails leaves it zero.
std::array<std::uint8_t, bios::edd::kEdd2Bytes> ExtendedParameters(Machine& machine,
                                                                   std::int16_t drive) {
  std::array<std::uint8_t, bios::edd::kEdd2Bytes> edd{};
  Store16(edd, bios::edd::kSize, bios::edd::kEdd2Bytes);
  Registers ask;
  ask.set_ah(bios::kGetExtendedParameters);
  ask.dx = static_cast<std::uint16_t>(drive);
  const FarPointer at = machine.BufferAddress(edd);
  ask.ds = at.segment;
  ask.si = at.offset;
  machine.Interrupt(kDiskInterrupt, ask);
  return edd;
}

// Rules A and B: the extensions' physical cylinders when the heads and sectors agree, and the
// total sectors over a cylinder's worth, each raising the cylinder count; sets TotalSectors
// when the total fits.
std::int32_t RaiseByExtensions(Machine& machine, std::int16_t drive, std::int32_t cyl,
                               std::int32_t hds, std::int32_t spt, DiskRecord& disk) {
  const auto edd = ExtendedParameters(machine, drive);
  if (cyl < LoadSigned32(edd, bios::edd::kCylinders) && hds == LoadSigned32(edd, bios::edd::kHeads) &&
      spt == LoadSigned32(edd, bios::edd::kSectorsPerTrack)) {
    cyl = LoadSigned32(edd, bios::edd::kCylinders);
  }
  const std::int32_t total = LoadSigned32(edd, bios::edd::kTotalSectors);
  if (total > 0 && Load32(edd, bios::edd::kTotalSectors + 4) == 0) {
    disk.TotalSectors = total;
    const std::int32_t per_cylinder = Mul32(hds, spt);
    // A BIOS that reports 0 sectors per track gives no cylinder count at all (below).
    if (per_cylinder != 0) {
      const std::int32_t t = Div32(total, per_cylinder);
      if (cyl < t) cyl = t;
    }
  }
  return cyl;
}

DetectedGeometry DetectBiosGeometry(Machine& machine, std::int16_t drive, DiskRecord& disk) {
  disk.HasExtensions = CheckExtensions(machine, drive);

  Registers regs;
  regs.set_ah(bios::kGetParameters);
  regs.dx = static_cast<std::uint16_t>(drive);
  machine.Interrupt(kDiskInterrupt, regs);
  const std::int32_t spt = regs.cl() & 0x3F;
  const std::int32_t hds = HighByte(regs.dx) + 1;
  std::int32_t cyl = (regs.cl() & 0xC0) * 4 + HighByte(regs.cx) + 1;

  if (CheckExtensions(machine, drive)) {
    cyl = RaiseByExtensions(machine, drive, cyl, hds, spt, disk);
  } else {
    disk.TotalSectors = Mul32(Mul32(cyl, hds), spt);
  }
  if (spt == 0) cyl = 0;

  disk.Cylinders = cyl;
  disk.Heads = hds;
  disk.Sectors = spt;
  disk.DriveCode = drive;
  return {StatusOfCylinders(cyl), cyl, hds, spt};
}

}  // namespace

DetectedGeometry DetectGeometry(DiskAccess& io, std::int16_t drive, DiskRecord& disk) {
  if (IsBiosDisk(drive)) return DetectBiosGeometry(*io.machine, drive, disk);
  return DetectIdeGeometry(io, drive, disk);
}

GeometryStatus StatusOfCylinders(std::int32_t cylinders) {
  if (cylinders == 0) return GeometryStatus::kCylindersUnknown;
  if (cylinders == -1) return GeometryStatus::kDiskNotFound;
  return GeometryStatus::kDetected;
}

std::int16_t LastBiosDrive(Machine& machine) {
  Registers regs;
  regs.set_ah(bios::kGetParameters);
  regs.dx = 0x0080;
  machine.Interrupt(kDiskInterrupt, regs);
  if (regs.carry()) return 0;
  return static_cast<std::int16_t>((regs.dx & 0x3F) + 127);
}

}  // namespace zandrel
