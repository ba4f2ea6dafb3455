// Sector reading through the BIOS (extended or CHS read) and the read-ahead cache.
#include "disk/sector_reading.h"

#include <array>

#include "base/copy_bytes.h"
#include "base/int32.h"
#include "base/little_endian.h"
#include "disk/ata_read.h"
#include "disk/chs.h"
#include "disk/geometry.h"
#include "hw/bios_disk.h"

namespace zandrel {
namespace {

// Through the C library's copy, chosen for the processor at run time: the compiler's own
// inline copy of a fixed 512 bytes costs more than the scan's whole work on the sector.
void CopySector(std::uint8_t* to, const std::uint8_t* from) { CopyBytes(to, from, kSectorSize); }

void EmptyCache(SectorCache& cache) {
  cache.start = 0;
  cache.drive = 0;
  cache.lent = nullptr;
}

const std::uint8_t* CachedBytes(const SectorCache& cache) {
  return cache.lent != nullptr ? cache.lent : cache.data.data();
}

DiskResult Carried(const Registers& regs) {
  return regs.carry() ? DiskResult::kFailed : DiskResult::kDone;
}

DiskResult ExtendedRead(Machine& machine, std::span<std::uint8_t> buffer, std::int32_t lba,
                        std::int16_t count, const DiskRecord& disk) {
  std::array<std::uint8_t, bios::packet::kBytes> packet{};
  packet[bios::packet::kSize] = bios::packet::kBytes;
  const FarPointer target = machine.BufferAddress(buffer);
  Store16(packet, bios::packet::kCount, static_cast<std::uint16_t>(count & 0xFF));
  Store16(packet, bios::packet::kBufferOffset, target.offset);
  Store16(packet, bios::packet::kBufferSegment, target.segment);
  Store32(packet, bios::packet::kLba, static_cast<std::uint32_t>(lba));
  const FarPointer at = machine.BufferAddress(packet);
  Registers regs;
  regs.set_ah(bios::kExtendedRead);
  regs.dx = static_cast<std::uint16_t>(disk.DriveCode);
  regs.ds = at.segment;
  regs.si = at.offset;
  machine.Interrupt(kDiskInterrupt, regs);
  return Carried(regs);
}

// The BIOS's geometry is asked afresh before every CHS read.
DiskResult ChsRead(Machine& machine, std::span<std::uint8_t> buffer, std::int32_t lba,
                   std::int16_t count, const DiskRecord& disk) {
  const BiosParameters bios_geometry = GetDriveParameters(machine, disk.DriveCode);
  if (bios_geometry.failed) return DiskResult::kFailed;
  if (disk.DriveCode > bios_geometry.LastDrive) return DiskResult::kFailed;
  // No track to divide the LBA by.
  if (bios_geometry.Sectors == 0) return DiskResult::kFailed;

  const ChsAddress chs = ChsOfLba(lba, bios_geometry.Heads, bios_geometry.Sectors);
  if (chs.cylinder + 1 > bios_geometry.Cylinders) return DiskResult::kFailed;

  const bios::ChsRegisters at = bios::PackChs(static_cast<std::uint32_t>(chs.cylinder),
                                              static_cast<std::uint32_t>(chs.head),
                                              static_cast<std::uint32_t>(chs.sector));
  Registers regs;
  regs.set_ah(bios::kReadSectors);
  regs.set_al(static_cast<std::uint8_t>(count));
  regs.set_ch(at.ch);
  regs.set_cl(at.cl);
  regs.dx = static_cast<std::uint16_t>(ByteToHigh(at.dh) | (disk.DriveCode & 0xFF));
  const FarPointer target = machine.BufferAddress(buffer);
  regs.es = target.segment;
  regs.bx = target.offset;
  machine.Interrupt(kDiskInterrupt, regs);
  return Carried(regs);
}

}  // namespace

DiskResult ReadSectors(DiskAccess& io, std::span<std::uint8_t> buffer, std::int32_t lba,
                       std::int16_t count, const DiskRecord& disk) {
  if (!IsBiosDisk(disk.DriveCode)) return AtaReadSectors(io, buffer, lba, count, disk);
  if (buffer.size() != static_cast<std::size_t>(count) * kSectorSize) return DiskResult::kFailed;
  if (lba > Sub32(GeometrySectors(disk), count)) return DiskResult::kFailed;
  if (disk.HasExtensions) return ExtendedRead(*io.machine, buffer, lba, count, disk);
  return ChsRead(*io.machine, buffer, lba, count, disk);
}

DiskResult ViewSector(DiskAccess& io, std::span<std::uint8_t> buffer, std::int32_t lba,
                      const DiskRecord& disk, std::span<const std::uint8_t>& sector) {
  SectorCache& cache = io.cache;
  if (lba < 0) EmptyCache(cache);
  if (lba < 0 || lba >= GeometrySectors(disk)) return DiskResult::kFailed;
  const std::int64_t from_start = static_cast<std::int64_t>(lba) - cache.start;
  if (cache.drive == disk.DriveCode && from_start >= 0 && from_start < kCacheSectors) {
    sector = {CachedBytes(cache) + from_start * kSectorSize, kSectorSize};
    return DiskResult::kDone;
  }
  // The cache's old bytes are not blanked first: a read that succeeds replaces all eight
  // sectors, and one that fails empties the cache, so they are never seen either way.
  const DiskResult ahead = ReadSectors(io, cache.data, lba, kCacheSectors, disk);
  if (ahead == DiskResult::kDone) {
    cache.start = lba;
    cache.drive = disk.DriveCode;
    cache.lent = nullptr;
    if (IsBiosDisk(disk.DriveCode)) {
      const std::span<const std::uint8_t> view = io.machine->ReadView(cache.data);
      if (view.data() != cache.data.data()) cache.lent = view.data();
    }
    sector = {CachedBytes(cache), kSectorSize};
    return DiskResult::kDone;
  }
  EmptyCache(cache);
  if (ahead == DiskResult::kTimedOut) return ahead;
  const DiskResult alone = ReadSectors(io, buffer, lba, 1, disk);
  if (alone == DiskResult::kDone) sector = buffer.first(kSectorSize);
  return alone;
}

DiskResult ReadSector(DiskAccess& io, std::span<std::uint8_t> buffer, std::int32_t lba,
                      const DiskRecord& disk) {
  std::span<const std::uint8_t> sector;
  const DiskResult read = ViewSector(io, buffer, lba, disk, sector);
  if (read == DiskResult::kDone && sector.data() != buffer.data()) {
    CopySector(buffer.data(), sector.data());
  }
  return read;
}

std::int32_t ChsToLba(std::int32_t cylinder, std::int16_t head, std::int16_t sector,
                      const DiskRecord& disk) {
  // In unsigned 32 bits, which wraps as the signed helpers of base/ do.
  const auto u = [](std::int32_t x) { return static_cast<std::uint32_t>(x); };
  return static_cast<std::int32_t>(
      LbaOfChs(u(cylinder), u(head), u(sector), u(disk.Heads), u(disk.Sectors)));
}

}  // namespace zandrel
