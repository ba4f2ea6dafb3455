// Sector reading through the BIOS (extended or CHS read) and the read-ahead cache.
#include "disk/sector_reading.h"

#include <array>
#include <cstring>

#include "disk/ata_read.h"
#include "disk/copy_bytes.h"
#include "disk/geometry.h"
#include "disk/int32.h"
#include "disk/little_endian.h"

namespace zandrel {
namespace {

std::int32_t GeometrySectors(const DiskRecord& disk) {
  return Mul32(Mul32(disk.Cylinders, disk.Heads), disk.Sectors);
}

// Through the C library's copy, chosen for the processor at run time: the compiler's own
// inline copy of a fixed 512 bytes costs more than the scan's whole work on the sector.
void CopySector(std::uint8_t* to, const std::uint8_t* from) { CopyBytes(to, from, kSectorSize); }

void EmptyCache(SectorCache& cache) {
  cache.start = 0;
  cache.drive = 0;
}

// The EDD disk address packet of INT 13h AH=42h.
constexpr std::size_t kPacketSize = 16;
constexpr std::size_t kPacketCount = 2;
constexpr std::size_t kPacketBufferOffset = 4;
constexpr std::size_t kPacketBufferSegment = 6;
constexpr std::size_t kPacketLba = 8;

bool ExtendedRead(Machine& machine, std::span<std::uint8_t> buffer, const DiskRecord& disk,
                  std::int32_t lba, std::int16_t count) {
  std::array<std::uint8_t, kPacketSize> packet{};
  packet[0] = kPacketSize;
  const FarPointer target = machine.BufferAddress(buffer);
  Store16(packet, kPacketCount, static_cast<std::uint16_t>(count & 0xFF));
  Store16(packet, kPacketBufferOffset, target.offset);
  Store16(packet, kPacketBufferSegment, target.segment);
  Store32(packet, kPacketLba, static_cast<std::uint32_t>(lba));
  const FarPointer at = machine.BufferAddress(packet);
  Registers regs;
  regs.ax = 0x4200;
  regs.dx = static_cast<std::uint16_t>(disk.DriveCode);
  regs.ds = at.segment;
  regs.si = at.offset;
  machine.Interrupt(kDiskInterrupt, regs);
  return !regs.carry();
}

// The BIOS's geometry is asked afresh before every CHS read.
bool ChsRead(Machine& machine, std::span<std::uint8_t> buffer, const DiskRecord& disk,
             std::int32_t lba, std::int16_t count) {
  Registers ask;
  ask.ax = 0x0800;
  ask.dx = static_cast<std::uint16_t>(disk.DriveCode);
  machine.Interrupt(kDiskInterrupt, ask);
  if (ask.carry()) return false;
  if (disk.DriveCode > 127 + (ask.dl() & 0x3F)) return false;
  const std::int32_t bios_sectors = ask.cl() & 0x3F;
  const std::int32_t bios_heads = ask.dh() + 1;
  const std::int32_t bios_cylinders = (ask.cl() & 0xC0) * 4 + ask.ch() + 1;
  if (bios_sectors == 0) return false;  // no track to divide the LBA by

  const std::int32_t sector = lba % bios_sectors + 1;
  const std::int32_t head = (lba / bios_sectors) % bios_heads;
  const std::int32_t cylinder = (lba / bios_sectors) / bios_heads;
  if (cylinder + 1 > bios_cylinders) return false;

  Registers regs;
  regs.ax = static_cast<std::uint16_t>(0x0200 + count);
  regs.set_ch(static_cast<std::uint8_t>(cylinder & 0xFF));
  regs.set_cl(static_cast<std::uint8_t>(((cylinder / 256) & 3) * 64 | sector));
  regs.dx = static_cast<std::uint16_t>(ByteToHigh(static_cast<std::uint16_t>(head)) |
                                       (disk.DriveCode & 0xFF));
  const FarPointer target = machine.BufferAddress(buffer);
  regs.es = target.segment;
  regs.bx = target.offset;
  machine.Interrupt(kDiskInterrupt, regs);
  return !regs.carry();
}

}  // namespace

bool ReadSectors(DiskAccess& io, std::span<std::uint8_t> buffer, const DiskRecord& disk,
                 std::int32_t lba, std::int16_t count) {
  if (!IsBiosDisk(disk.DriveCode)) return AtaReadSectors(io, buffer, disk, lba, count);
  if (buffer.size() != static_cast<std::size_t>(count) * kSectorSize) return false;
  if (lba > Sub32(GeometrySectors(disk), count)) return false;
  if (disk.HasExtensions != 0) return ExtendedRead(*io.machine, buffer, disk, lba, count);
  return ChsRead(*io.machine, buffer, disk, lba, count);
}

bool ReadSector(DiskAccess& io, std::span<std::uint8_t> buffer, std::int32_t lba,
                const DiskRecord& disk) {
  SectorCache& cache = io.cache;
  if (lba < 0) EmptyCache(cache);
  if (lba < 0 || lba >= GeometrySectors(disk)) return false;
  const std::int64_t from_start = static_cast<std::int64_t>(lba) - cache.start;
  if (cache.drive == disk.DriveCode && from_start >= 0 && from_start < kCacheSectors) {
    CopySector(buffer.data(), cache.data.data() + from_start * kSectorSize);
    return true;
  }
  // The cache's old bytes are not blanked first: a read that succeeds replaces all eight
  // sectors, and one that fails empties the cache, so they are never seen either way.
  if (ReadSectors(io, cache.data, disk, lba, kCacheSectors)) {
    cache.start = lba;
    cache.drive = disk.DriveCode;
    CopySector(buffer.data(), cache.data.data());
    return true;
  }
  EmptyCache(cache);
  return ReadSectors(io, buffer, disk, lba, 1);
}

std::int32_t ChsToLba(std::int32_t cylinder, std::int16_t head, std::int16_t sector,
                      const DiskRecord& disk) {
  const std::int32_t track = Add32(Mul32(cylinder, disk.Heads), head);
  return Sub32(Add32(Mul32(track, disk.Sectors), sector), 1);
}

void LbaToChs(std::int32_t lba, const DiskRecord& disk, std::int32_t& cylinder,
              std::int16_t& head, std::int16_t& sector) {
  if (disk.Heads == 0 || disk.Sectors == 0) {
    cylinder = 0;
    head = 0;
    sector = 0;
    return;
  }
  const std::int32_t track = Div32(lba, disk.Sectors);
  sector = Wrap16(Add32(Mod32(lba, disk.Sectors), 1));
  head = Wrap16(Mod32(track, disk.Heads));
  cylinder = Div32(track, disk.Heads);
}

}  // namespace zandrel
