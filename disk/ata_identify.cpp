// ATA IDENTIFY DEVICE.
#include "disk/ata_identify.h"

#include "base/little_endian.h"
#include "disk/ata_ports.h"
#include "disk/disk_record.h"

namespace zandrel {
namespace {

// Reads up to 256 words while the device offers them (DRQ); the words read, or nullopt on
// the time-out.
std::optional<std::size_t> CollectWords(DiskAccess& io, std::uint16_t base,
                                        IdentifyData& collected) {
  std::size_t words = 0;
  while (words < ata::kIdentifyWords) {
    const PolledStatus status = WaitWhileBusy(io, base);
    if (!status) return std::nullopt;
    // The device has stopped offering data; the short count lets the caller tell this from a
    // time-out.
    if ((*status & ata::kStatusDrq) == 0) break;
    Store16(collected, 2 * words, io.machine->InWord(ata::Port(base, ata::Register::kData)));
    ++words;
  }
  return words;
}

DiskResult Identify(DiskAccess& io, std::int16_t drive, IdentifyData& data) {
  Machine& machine = *io.machine;
  const std::uint16_t base = PortBase(drive);

  PolledStatus status;
  // An empty channel reads as the floating byte, which would pass for a busy device until the
  // time-out. Leaving the wait on it gives kFailed at once.
  do {
    status = ReadStatus(io, base);
    if (!status) return DiskResult::kTimedOut;
  } while ((*status & ata::kStatusBsy) != 0 && *status != ata::kFloatingByte);
  if (*status == ata::kFloatingByte) return DiskResult::kFailed;

  // The device is selected before the command goes out, as both devices of a channel share its
  // registers.
  machine.OutByte(ata::Port(base, ata::Register::kDeviceHead), DeviceBit(drive));
  if (!WaitWhileBusy(io, base)) return DiskResult::kTimedOut;
  machine.OutByte(ata::Port(base, ata::Register::kCommand), ata::kCommandIdentifyDevice);
  status = WaitWhileBusy(io, base);
  if (!status) return DiskResult::kTimedOut;
  if (CountedError(machine, base, *status) != 0) return DiskResult::kFailed;

  // Collected aside, so that a time-out or a short answer leaves the caller's data untouched.
  IdentifyData collected{};
  const std::optional<std::size_t> words = CollectWords(io, base, collected);
  if (!words || !WaitWhileBusy(io, base)) return DiskResult::kTimedOut;
  if (*words < ata::kIdentifyWords) return DiskResult::kFailed;
  // Handed over before the plausibility test, so data can be filled although the result is
  // kFailed.
  data = collected;

  // Taken as signed, so a cylinder word of 0x8000 or more turns negative and fails the test below.
  // 16383 cylinders with 63 sectors pass; a device that returns the same word everywhere fails.
  const auto cylinders = static_cast<std::int16_t>(Load16(data, 2 * ata::identify::kCylinders));
  const auto sectors = static_cast<std::int16_t>(Load16(data, 2 * ata::identify::kSectorsPerTrack));
  return (cylinders > 1 && sectors != cylinders) ? DiskResult::kDone : DiskResult::kFailed;
}

}  // namespace

DiskResult AtaIdentify(DiskAccess& io, std::int16_t drive, IdentifyData& data) {
  // One time-out covers the whole exchange, and every outcome of Identify comes back through the
  // disarming below.
  ArmDiskTimeout(*io.machine, io.timeout);
  const DiskResult result = Identify(io, drive, data);
  DisarmDiskTimeout(*io.machine);
  return result;
}

}  // namespace zandrel
