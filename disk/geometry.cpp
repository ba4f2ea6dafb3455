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

GeometryStatus DetectBiosGeometry(Machine& machine, std::int16_t drive, DiskRecord& disk) {
  disk.HasExtensions = CheckExtensions(machine, drive);

  // The carry flag is not looked at: the registers are taken as the BIOS left them.
  const BiosParameters parameters = GetDriveParameters(machine, drive);
  const std::int32_t spt = parameters.Sectors;
  const std::int32_t hds = parameters.Heads;
  std::int32_t cyl = parameters.Cylinders;

  // Asked again rather than taken from HasExtensions, as designed: whether the extended
  // parameters are asked follows the BIOS's answer after AH=08h, should it differ from the first.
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
  return StatusOfCylinders(cyl);
}

}  // namespace

GeometryStatus DetectGeometry(DiskAccess& io, std::int16_t drive, DiskRecord& disk) {
  if (IsBiosDisk(drive)) return DetectBiosGeometry(*io.machine, drive, disk);
  return DetectIdeGeometry(io, drive, disk);
}

GeometryStatus StatusOfCylinders(std::int32_t cylinders) {
  if (cylinders == 0) return GeometryStatus::kCylindersUnknown;
  if (cylinders == -1) return GeometryStatus::kDiskNotFound;
  return GeometryStatus::kDetected;
}

BiosParameters GetDriveParameters(Machine& machine, std::int16_t drive) {
  Registers regs;
  regs.set_ah(bios::kGetParameters);
  regs.dx = static_cast<std::uint16_t>(drive);
  machine.Interrupt(kDiskInterrupt, regs);
  const ChsAddress last = bios::UnpackChs({static_cast<std::uint8_t>(HighByte(regs.cx)),
                                           regs.cl(),
                                           static_cast<std::uint8_t>(HighByte(regs.dx))});
  BiosParameters parameters;
  parameters.failed = regs.carry();
  parameters.Cylinders = last.cylinder + 1;
  parameters.Heads = last.head + 1;
  parameters.Sectors = last.sector;
  parameters.LastDrive = static_cast<std::int16_t>(127 + (regs.dl() & 0x3F));
  return parameters;
}

std::int16_t LastBiosDrive(Machine& machine) {
  constexpr std::int16_t kFirstHardDisk = 0x80;
  const BiosParameters parameters = GetDriveParameters(machine, kFirstHardDisk);
  return parameters.failed ? 0 : parameters.LastDrive;
}

}  // namespace zandrel
