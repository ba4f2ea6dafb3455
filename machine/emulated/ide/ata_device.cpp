// The emulated ATA disk: its register-level commands.
#include "machine/emulated/ide/ata_device.h"

#include <array>
#include <memory>
#include <span>
#include <utility>

#include "machine/emulated/geometry/qemu_geometry.h"

namespace zandrel {
namespace {

std::size_t Index(ata::Register reg) { return static_cast<std::size_t>(reg); }

}  // namespace

Parsed<std::unique_ptr<AtaDevice>> MakeAtaDevice(const AtaDeviceSetting& setting,
                                                 std::uint64_t sectors, SectorReader reader) {
  // QEMU guesses the device's geometry from its partition table; bad= does not hide it.
  std::array<std::uint8_t, kSectorSize> first{};
  const bool first_read = sectors > 0 && reader(0, 1, first, Copy::kAlways).sectors == 1;
  const ChsGeometry physical =
      GuessQemuGeometry(first_read ? std::span<const std::uint8_t>(first)
                                   : std::span<const std::uint8_t>(), sectors).physical;
  const Parsed<IdentifyWords> words = IdentifyWordsFor(setting, sectors, physical);
  if (!words) return SettingError{words.error};
  return std::make_unique<AtaDevice>(sectors, std::move(reader), *words.value, setting.faults);
}

AtaDevice::AtaDevice(std::uint64_t sectors, SectorReader reader, const IdentifyWords& identify,
                     AtaFaults faults)
    : sectors_(sectors),
      reader_(std::move(reader)),
      identify_(identify),
      faults_(std::move(faults)),
      data_(kMaxSectorsPerCommand * kSectorSize) {
  // The geometry of CHS addressing: the current one when word 53 says it is valid.
  const bool current = (identify_[ata::identify::kValidity] & ata::identify::kValidityCurrent) != 0;
  chs_cylinders_ = identify_[current ? ata::identify::kCurrentCylinders : ata::identify::kCylinders];
  chs_heads_ = identify_[current ? ata::identify::kCurrentHeads : ata::identify::kHeads];
  chs_sectors_ = identify_[current ? ata::identify::kCurrentSectors : ata::identify::kSectorsPerTrack];

  error_ = ata::kDiagnosticPassed;
  PutSignature();
}

void AtaDevice::WritePort(ata::Register reg, std::uint8_t value) {
  // The command block belongs to the command in progress until BSY clears.
  if (Busy() || reg == ata::Register::kData) return;
  if (reg == ata::Register::kCommand) {
    Execute(value);
    return;
  }
  task_file_[Index(reg)] = value;
}

void AtaDevice::Execute(std::uint8_t command) {
  ++commands_;
  if (faults_.hang_at != 0 && commands_ >= faults_.hang_at) {
    status_ = ata::kStatusBsy;
    return;
  }
  switch (command) {
    case ata::kCommandIdentifyDevice:
      IdentifyDevice();
      return;
    case ata::kCommandReadSectors:
    case ata::kCommandReadSectorsNoRetry:
      ReadSectors();
      return;
    default:
      Fail(ata::kErrorAbrt);
      return;
  }
}

void AtaDevice::IdentifyDevice() {
  if (faults_.atapi) {
    AbortPacketCommand();
    return;
  }
  for (std::size_t i = 0; i < ata::kIdentifyWords; ++i) Store16(data_, 2 * i, identify_[i]);
  status_ = ata::kStatusDrdy | ata::kStatusDsc;
  error_ = 0;
  if (faults_.identify_error) {
    status_ |= ata::kStatusErr;
    error_ = *faults_.identify_error;
  }
  StartTransfer(faults_.identify_offers, 0);
}

void AtaDevice::ReadSectors() {
  if (faults_.atapi) {
    AbortPacketCommand();
    return;
  }
  const std::uint8_t count_register = task_file_[Index(ata::Register::kSectorCount)];
  const std::uint32_t count = count_register == 0 ? kMaxSectorsPerCommand : count_register;
  const std::optional<std::uint64_t> lba = TaskFileLba();
  // Written so that it cannot wrap: the whole run must lie within sectors 0 .. N - 1.
  if (!lba || *lba > sectors_ || count > sectors_ - *lba) {
    Fail(ata::kErrorIdnf);
    return;
  }
  const std::uint32_t readable =
      ReadUpToUnreadable(reader_, faults_.bad, *lba, count,
                         {data_.data(), std::size_t{count} * kSectorSize}).sectors;
  if (readable == 0) {
    Fail(ata::kErrorUnc);
    return;
  }
  status_ = ata::kStatusDrdy | ata::kStatusDsc;
  error_ = 0;
  StartTransfer(readable * ata::kSectorWords, readable < count ? ata::kErrorUnc : 0);
}

void AtaDevice::Fail(std::uint8_t error) {
  status_ = ata::kStatusDrdy | ata::kStatusErr;
  error_ = error;
}

void AtaDevice::AbortPacketCommand() {
  PutSignature();
  Fail(ata::kErrorAbrt);
}

void AtaDevice::PutSignature() {
  task_file_[Index(ata::Register::kSectorCount)] = 1;
  task_file_[Index(ata::Register::kSectorNumber)] = 1;
  task_file_[Index(ata::Register::kCylinderLow)] = faults_.atapi ? ata::kPacketSignatureLow : 0;
  task_file_[Index(ata::Register::kCylinderHigh)] = faults_.atapi ? ata::kPacketSignatureHigh : 0;
}

std::optional<std::uint64_t> AtaDevice::TaskFileLba() const {
  const std::uint32_t device_head = task_file_[Index(ata::Register::kDeviceHead)];
  const std::uint32_t sector = task_file_[Index(ata::Register::kSectorNumber)];
  const std::uint32_t low = task_file_[Index(ata::Register::kCylinderLow)];
  const std::uint32_t high = task_file_[Index(ata::Register::kCylinderHigh)];
  if ((device_head & ata::kDeviceHeadLba) != 0) {
    return sector | (low << 8) | (high << 16) | ((device_head & ata::kDeviceHeadHead) << 24);
  }
  const std::uint32_t cylinder = low | (high << 8);
  const std::uint32_t head = device_head & ata::kDeviceHeadHead;
  if (sector == 0 || sector > chs_sectors_ || head >= chs_heads_ || cylinder >= chs_cylinders_) {
    return std::nullopt;
  }
  return LbaOfChs<std::uint64_t>(cylinder, head, sector, chs_heads_, chs_sectors_);
}

void AtaDevice::StartTransfer(std::size_t words, std::uint8_t end_error) {
  cursor_ = 0;
  data_end_ = words;
  block_end_ = std::min(words, ata::kSectorWords);
  end_error_ = end_error;
  if (words != 0) status_ |= ata::kStatusDrq;
}

}  // namespace zandrel
