// ATA IDENTIFY DEVICE.
#include "disk/ata_identify.h"

#include <cstring>

#include "disk/ata_ports.h"
#include "disk/disk_record.h"
#include "disk/little_endian.h"

namespace zandrel {
namespace {

constexpr std::uint8_t kIdentifyDevice = 0xEC;
constexpr std::uint8_t kNothingAnswers = 0xFF;  // the status of an empty bus
constexpr int kIdentifyWords = 256;

template <class Ports>
std::int16_t Identify(Ports& ports, std::int16_t drive, IdentifyData& data) {
  const std::uint16_t base = PortBase(drive);

  std::uint8_t status;
  do {
    status = ReadStatus(ports, base);
  } while ((status & kStatusBsy) != 0 && status != kNothingAnswers);
  if (status == kNothingAnswers) return 0;

  ports.OutByte(base + kDeviceHeadRegister, DeviceBit(drive));
  WaitWhileBusy(ports, base);
  ports.OutByte(base + kStatusRegister, kIdentifyDevice);
  status = WaitWhileBusy(ports, base);
  if (CountedError(ports, base, status) != 0) return 0;

  IdentifyData collected{};
  int words = 0;
  while (words < kIdentifyWords) {
    status = WaitWhileBusy(ports, base);
    if ((status & kStatusDrq) == 0) break;
    Store16(collected, 2 * static_cast<std::size_t>(words), ports.InWord(base + kDataRegister));
    ++words;
  }
  WaitWhileBusy(ports, base);
  if (words < kIdentifyWords) return 0;
  data = collected;

  const auto word1 = static_cast<std::int16_t>(Load16(data, 2));
  const auto word6 = static_cast<std::int16_t>(Load16(data, 12));
  return (word1 > 1 && word6 != word1) ? -1 : 0;
}

}  // namespace

std::int16_t AtaIdentify(DiskAccess& io, std::int16_t drive, IdentifyData& data) {
  ArmDiskTimeout(*io.machine, io.timeout);
  const std::int16_t result =
      WithPorts(*io.machine, [&](auto& ports) { return Identify(ports, drive, data); });
  DisarmDiskTimeout(*io.machine, io.timeout);
  return result;
}

}  // namespace zandrel
