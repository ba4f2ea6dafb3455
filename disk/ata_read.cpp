// Port-level sector read: READ SECTORS by programmed I/O.
#include "disk/ata_read.h"

#include <array>
#include <bit>
#include <cstring>

#include "disk/ata_ports.h"

namespace zandrel {
namespace {

constexpr std::uint8_t kReadSectorsNoRetry = 0x21;
constexpr std::uint8_t kLbaAddressing = 0xE0;
constexpr std::uint8_t kChsAddressing = 0xA0;
constexpr int kWordsPerSector = 256;

// The five task-file values, in the order they are written (device/head last).
struct TaskFile {
  std::array<std::uint8_t, 5> values{};
};

// False when the address cannot be put into the registers without reaching another sector
// or the other device.
bool MakeTaskFile(const DiskRecord& disk, std::int32_t lba, std::int16_t count, TaskFile& task) {
  const std::uint8_t device = DeviceBit(disk.DriveCode);
  const auto sector_count = static_cast<std::uint8_t>(count);
  if (disk.LbaMode != 0) {
    task.values = {sector_count, static_cast<std::uint8_t>(lba & 0xFF),
                   static_cast<std::uint8_t>((lba / 256) & 0xFF),
                   static_cast<std::uint8_t>((lba / 65536) & 0xFF),
                   static_cast<std::uint8_t>(kLbaAddressing | device | ((lba / 16777216) & 0x0F))};
    return true;
  }
  const std::int32_t sectors = disk.AtaSectors;
  const std::int32_t heads = disk.AtaHeads;
  if (sectors <= 0 || heads <= 0) return false;
  const std::int32_t sector = lba % sectors + 1;
  const std::int32_t head = (lba / sectors) % heads;
  const std::int32_t cylinder = (lba / sectors) / heads;
  if (head > 0x0F) return false;  // bit 4 would select the other device
  task.values = {sector_count, static_cast<std::uint8_t>(sector),
                 static_cast<std::uint8_t>(cylinder & 0xFF),
                 static_cast<std::uint8_t>((cylinder / 256) & 0xFF),
                 static_cast<std::uint8_t>(kChsAddressing | device | head)};
  return true;
}

// Stores a data register word as the two bytes it stands for, low byte first.
inline void StoreWord(std::uint8_t* at, std::uint16_t word) {
  if constexpr (std::endian::native == std::endian::big) {
    word = static_cast<std::uint16_t>((word >> 8) | (word << 8));
  }
  std::memcpy(at, &word, sizeof word);
}

// The channel's first port comes as a constant (`Base`), so that each access of the transfer
// loop compares its port with a constant. Inlined where the ports are made, so that a
// session's cursor stays in registers.
template <std::uint16_t Base, class Ports>
[[gnu::always_inline]] inline bool ReadThroughPorts(Ports& ports, std::span<std::uint8_t> buffer,
                                                    std::int16_t count, const TaskFile& task) {
  constexpr std::uint16_t base = Base;
  for (std::uint16_t i = 0; i < task.values.size(); ++i) {
    WaitWhileBusy(ports, base);
    ports.OutByte(base + kSectorCountRegister + i, task.values[i]);
  }
  WaitWhileBusy(ports, base);
  ports.OutByte(base + kStatusRegister, kReadSectorsNoRetry);
  std::uint8_t error = CountedError(ports, base, WaitWhileBusy(ports, base));

  std::uint8_t* out = buffer.data();
  const std::uint16_t data_port = base + kDataRegister;
  for (int sector = 0; sector < count; ++sector) {
    const std::uint8_t status = WaitWhileBusy(ports, base);
    // A device stops at a bad sector of a multi-sector read: that must not pass as read.
    if (sector != 0 && error == 0) error = CountedError(ports, base, status);
    StoreWord(out, ports.InWord(data_port));
    for (int word = 1; word < kWordsPerSector; ++word) {
      WaitWhileBusy(ports, base);
      StoreWord(out + 2 * word, ports.InWord(data_port));
    }
    out += kSectorSize;
  }
  WaitWhileBusy(ports, base);
  return error == 0;
}

}  // namespace

bool AtaReadSectors(DiskAccess& io, std::span<std::uint8_t> buffer, const DiskRecord& disk,
                    std::int32_t lba, std::int16_t count) {
  if (buffer.size() != static_cast<std::size_t>(count) * kSectorSize) return false;
  if (count > disk.MultipleCount) return false;
  if (disk.DriveCode < 1 || disk.DriveCode > 4) return false;
  if (lba >= disk.TotalSectors) return false;
  if (lba < 0) return false;
  TaskFile task;
  if (!MakeTaskFile(disk, lba, count, task)) return false;

  ArmDiskTimeout(*io.machine, io.timeout);
  constexpr std::uint16_t kPrimary = 0x1F0;
  constexpr std::uint16_t kSecondary = 0x170;
  const bool primary = PortBase(disk.DriveCode) == kPrimary;
  const bool read = WithPorts(*io.machine, [&](auto& ports) __attribute__((always_inline)) {
    return primary ? ReadThroughPorts<kPrimary>(ports, buffer, count, task)
                   : ReadThroughPorts<kSecondary>(ports, buffer, count, task);
  });
  DisarmDiskTimeout(*io.machine, io.timeout);
  return read;
}

}  // namespace zandrel
