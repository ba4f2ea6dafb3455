// Port-level sector read: READ SECTORS by programmed I/O.
#include "disk/ata_read.h"

#include <array>
#include <optional>

#include "base/little_endian.h"
#include "disk/ata_ports.h"
#include "disk/chs.h"

namespace zandrel {
namespace {

constexpr std::uint8_t kLbaAddressing = ata::kDeviceHeadObsolete | ata::kDeviceHeadLba;
constexpr std::uint8_t kChsAddressing = ata::kDeviceHeadObsolete;

// The five task-file values, in the order they are written from the sector count register
// on (device/head last).
using TaskFile = std::array<std::uint8_t, 5>;

// Nothing when the address cannot be put into the registers without reaching another sector
// or the other device.
std::optional<TaskFile> MakeTaskFile(const DiskRecord& disk, std::int32_t lba, std::int16_t count) {
  const std::uint8_t device = DeviceBit(disk.DriveCode);
  const auto sector_count = static_cast<std::uint8_t>(count);
  if (disk.LbaMode) {
    return TaskFile{sector_count, static_cast<std::uint8_t>(lba & 0xFF),
                    static_cast<std::uint8_t>((lba / 256) & 0xFF),
                    static_cast<std::uint8_t>((lba / 65536) & 0xFF),
                    static_cast<std::uint8_t>(kLbaAddressing | device | ((lba / 16777216) & 0x0F))};
  }
  if (disk.AtaSectors <= 0 || disk.AtaHeads <= 0) return std::nullopt;
  const ChsAddress chs = ChsOfLba(lba, disk.AtaHeads, disk.AtaSectors);
  if (chs.head > ata::kDeviceHeadHead) return std::nullopt;  // bit 4 would select the other device
  return TaskFile{sector_count, static_cast<std::uint8_t>(chs.sector),
                  static_cast<std::uint8_t>(chs.cylinder & 0xFF),
                  static_cast<std::uint8_t>((chs.cylinder / 256) & 0xFF),
                  static_cast<std::uint8_t>(kChsAddressing | device | chs.head)};
}

// Reads one sector's 256 words, waiting for the controller before each. A later sector of
// the command has its status judged when the first wait ends, before its first word: a device
// stops at a bad sector of a multi-sector read, and that must not pass as read. False on the
// time-out.
bool ReadSectorWords(DiskAccess& io, std::uint16_t base, std::span<std::uint8_t> out,
                     bool judge_status, std::uint8_t& error) {
  Machine& machine = *io.machine;
  const std::uint16_t data_port = ata::Port(base, ata::Register::kData);
  const PolledStatus first = WaitWhileBusy(io, base);
  if (!first) return false;
  if (judge_status && error == 0) error = CountedError(machine, base, *first);
  Store16(out, 0, machine.InWord(data_port));
  return machine.InWordsWhenReady(ata::Port(base, ata::Register::kStatus), data_port,
                                  out.subspan(2, 2 * (ata::kSectorWords - 1)),
                                  io.timeout.Counter, kDiskTimeoutLimit);
}

DiskResult ReadThroughPorts(DiskAccess& io, std::uint16_t base, std::span<std::uint8_t> buffer,
                            std::int16_t count, const TaskFile& task) {
  Machine& machine = *io.machine;
  for (std::size_t i = 0; i < task.size(); ++i) {
    if (!WaitWhileBusy(io, base)) return DiskResult::kTimedOut;
    const auto reg = static_cast<std::uint16_t>(ata::Port(base, ata::Register::kSectorCount) + i);
    machine.OutByte(reg, task[i]);
  }
  if (!WaitWhileBusy(io, base)) return DiskResult::kTimedOut;
  machine.OutByte(ata::Port(base, ata::Register::kCommand), ata::kCommandReadSectorsNoRetry);
  const PolledStatus command_status = WaitWhileBusy(io, base);
  if (!command_status) return DiskResult::kTimedOut;
  std::uint8_t error = CountedError(machine, base, *command_status);

  for (std::int16_t sector = 0; sector < count; ++sector) {
    const auto out =
        buffer.subspan(static_cast<std::size_t>(sector) * kSectorSize, kSectorSize);
    if (!ReadSectorWords(io, base, out, sector != 0, error)) return DiskResult::kTimedOut;
  }
  if (!WaitWhileBusy(io, base)) return DiskResult::kTimedOut;
  return error == 0 ? DiskResult::kDone : DiskResult::kFailed;
}

}  // namespace

DiskResult AtaReadSectors(DiskAccess& io, std::span<std::uint8_t> buffer, std::int32_t lba,
                          std::int16_t count, const DiskRecord& disk) {
  if (buffer.size() != static_cast<std::size_t>(count) * kSectorSize) return DiskResult::kFailed;
  // The device's own limit for one block (IDENTIFY word 47): the eight-sector read-ahead of a
  // device with a smaller one, or none, is refused here and falls back to single sectors.
  if (count > disk.MultipleCount) return DiskResult::kFailed;
  if (!IsIdePosition(disk.DriveCode)) return DiskResult::kFailed;
  if (lba >= disk.TotalSectors) return DiskResult::kFailed;
  if (lba < 0) return DiskResult::kFailed;
  const std::optional<TaskFile> task = MakeTaskFile(disk, lba, count);
  if (!task) return DiskResult::kFailed;

  ArmDiskTimeout(*io.machine, io.timeout);
  const DiskResult result = ReadThroughPorts(io, PortBase(disk.DriveCode), buffer, count, *task);
  DisarmDiskTimeout(*io.machine);
  return result;
}

}  // namespace zandrel
