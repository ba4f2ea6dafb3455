// Fuzz target: any IDENTIFY DEVICE block and any TKHEADS text through the IDE geometry, then
// one read through the same device with the disk record that came out.
//
// Input: a position byte (bits 0-1: PM, PS, SM, SS; bit 2: TKHEADS is set; bit 3: read with
// ReadSectors, else ReadSector); a fault byte (bit 0: IDENTIFY offers only the words of the
// next byte; bit 1: the command ends with ERR and the next byte in the error register; bit
// 2: the next byte's number of status reads show BSY); the read's LBA (32-bit
// little-endian) and sector count (a byte, plus 1); the 512-byte block (padded with
// zeros); the rest is TKHEADS (up to its first NUL, as an environment holds it).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/geometry.h"
#include "disk/sector_reading.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/scripted_ata.h"
#include "tests/support/scripted_machine.h"

namespace {

using zandrel::fuzz::Fault;

// Cylinders x heads x sectors per track, the 32-bit product that bounds ReadSector, computed
// here on its own.
std::int32_t GeometryProduct(const zandrel::DiskRecord& disk) {
  const std::uint32_t product = static_cast<std::uint32_t>(disk.Cylinders) *
                                static_cast<std::uint32_t>(disk.Heads) *
                                static_cast<std::uint32_t>(disk.Sectors);
  return static_cast<std::int32_t>(product);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zandrel::fuzz::FuzzInput input(data, size);
  const std::uint8_t position = input.Byte();
  const auto drive = static_cast<std::int16_t>(1 + (position & 3));
  const bool tkheads_set = (position & 4) != 0;
  const bool several = (position & 8) != 0;

  zandrel::testing::ScriptedMachine machine;
  zandrel::testing::ScriptedAta ata;
  const std::uint8_t faults = input.Byte();
  if ((faults & 1) != 0) ata.identify_offers = input.Byte();
  if ((faults & 2) != 0) {
    ata.status_after_command |= 0x01;
    ata.error_register = input.Byte();
  }
  if ((faults & 4) != 0) ata.busy_reads = input.Byte();
  const std::int32_t lba = input.Int32();
  const auto count = static_cast<std::int16_t>(1 + input.Byte());
  const std::vector<std::uint8_t> block = input.Bytes(512);
  for (std::size_t n = 0; n < 256; ++n) {
    ata.identify_words[n] = static_cast<std::uint16_t>(block[2 * n] | (block[2 * n + 1] << 8));
  }
  if (tkheads_set) {
    std::string value = input.Rest();
    value.erase(std::min(value.find('\0'), value.size()));
    machine.environment["TKHEADS"] = value;
  }
  ata.Attach(machine);

  zandrel::DiskAccess io;
  io.machine = &machine;
  zandrel::DiskRecord disk;
  const zandrel::GeometryStatus status = zandrel::DetectGeometry(io, drive, disk);
  const std::int32_t cylinders = disk.Cylinders;
  const std::int32_t heads = disk.Heads;
  const std::int32_t sectors = disk.Sectors;
  if (machine.timer_enabled) Fault("the time-out is disarmed after IDENTIFY", "");
  // No tick ever falls due here, so no wait can time out.
  if (status == zandrel::GeometryStatus::kTimedOut) Fault("no time-out without ticks", "");
  if (disk.DriveCode != drive) Fault("the record names the drive", std::to_string(disk.DriveCode));
  zandrel::fuzz::Show("geometry", std::to_string(cylinders) + "/" + std::to_string(heads) + "/" +
                                      std::to_string(sectors) + ", total " +
                                      std::to_string(disk.TotalSectors) + ", multiple " +
                                      std::to_string(disk.MultipleCount) + "\n");
  if (cylinders <= 0) return 0;

  zandrel::DiskResult result;
  if (several) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count) * zandrel::kSectorSize);
    result = zandrel::ReadSectors(io, buffer, lba, count, disk);
    if (result == zandrel::DiskResult::kDone && count > disk.MultipleCount) {
      Fault("no read above MultipleCount", std::to_string(count));
    }
  } else {
    std::vector<std::uint8_t> buffer(zandrel::kSectorSize);
    result = zandrel::ReadSector(io, buffer, lba, disk);
    if (result == zandrel::DiskResult::kDone && lba >= GeometryProduct(disk)) {
      Fault("no sector beyond the geometry", std::to_string(lba));
    }
  }
  if (result == zandrel::DiskResult::kTimedOut) {
    Fault("no time-out without ticks", std::to_string(lba));
  }
  const bool read = result == zandrel::DiskResult::kDone;
  zandrel::fuzz::Show("read", std::to_string(lba) + (read ? " read\n" : " not read\n"));
  if (machine.timer_enabled) Fault("the time-out is disarmed after a read", "");
  if (read && (lba < 0 || lba >= disk.TotalSectors)) {
    Fault("no sector below 0 or at TotalSectors and beyond", std::to_string(lba));
  }
  return 0;
}
