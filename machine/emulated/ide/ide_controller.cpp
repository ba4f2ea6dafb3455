// The IDE controller: devices from their settings, channel decoding and device selection.
#include "machine/emulated/ide/ide_controller.h"

#include <string_view>
#include <utility>

#include "base/characters.h"
#include "machine/emulated/image/disk_image.h"
#include "machine/emulated/settings/complaint.h"
#include "machine/emulated/settings/settings.h"

namespace zandrel {
namespace {

static_assert(kIdeDeviceVariables.size() == IdeController::kPositions);

// The device that `setting` describes, its image opened read-only; the image's file is added
// to `files`, and what the image has to say later in the run goes to `errors`.
Parsed<std::unique_ptr<AtaDevice>> OpenDevice(const AtaDeviceSetting& setting,
                                             std::vector<FileIdentity>& files,
                                             std::optional<DiskImageFacts>& facts,
                                             std::ostream& errors, const DiskWindow& window) {
  Parsed<std::unique_ptr<DiskImage>> opened = DiskImage::Open(setting.path, &errors, window);
  if (!opened) return SettingError{"cannot open " + Quoted(setting.path) + ": " + opened.error};
  std::shared_ptr<DiskImage> image = std::move(*opened.value);
  files.insert(files.end(), image->Identities().begin(), image->Identities().end());
  facts = image->Facts();
  const std::uint64_t sectors = image->SectorCount();
  return MakeAtaDevice(
      setting, sectors,
      [image](std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out, Copy copy) {
        return image->ReadUpTo(lba, count, out, copy);
      });
}

IdeController::Devices DevicesFrom(
    const IdeDeviceVariables& settings, std::ostream& errors, const DiskWindow& window,
    std::vector<FileIdentity>& files,
    std::array<std::optional<DiskImageFacts>, IdeController::kPositions>& facts) {
  IdeController::Devices devices;
  for (std::size_t i = 0; i < IdeController::kPositions; ++i) {
    if (!settings[i]) continue;
    const DeviceVariable<AtaDeviceSetting>& variable = *settings[i];
    Parsed<std::unique_ptr<AtaDevice>> device =
        variable.setting ? OpenDevice(*variable.setting.value, files, facts[i], errors, window)
                         : SettingError{variable.setting.error};
    if (!device) {
      Complain(errors, variable.name + "=" + variable.value, device.error, "device left out");
      continue;
    }
    devices[i] = std::move(*device.value);
  }
  return devices;
}

}  // namespace

IdeController::IdeController(const IdeDeviceVariables& settings, std::ostream& errors,
                             const DiskWindow& window) {
  Fit(DevicesFrom(settings, errors, window, files_, facts_));
}

IdeController::IdeController(Devices devices) { Fit(std::move(devices)); }

void IdeController::Fit(Devices devices) {
  for (std::size_t c = 0; c < channels_.size(); ++c) {
    Channel& channel = channels_[c];
    channel.devices[0] = std::move(devices[2 * c]);
    channel.devices[1] = std::move(devices[2 * c + 1]);
    channel.selected = channel.devices[0].get();
    channel.fitted = channel.devices[0] || channel.devices[1];
  }
}

std::optional<DiskImageFacts> IdeController::Facts(std::size_t position) const {
  if (position >= kPositions) return std::nullopt;
  return facts_[position];
}

std::uint64_t IdeController::SectorCount(std::size_t position) const {
  if (position >= kPositions) return 0;
  const std::unique_ptr<AtaDevice>& device = channels_[position / 2].devices[position % 2];
  return device ? device->Sectors() : 0;
}

void IdeController::OutByte(std::uint16_t port, std::uint8_t value) {
  const int c = ChannelOf(port);
  if (c < 0) return;
  Channel& channel = channels_[static_cast<std::size_t>(c)];
  const ata::Register reg = ata::RegisterOf(port);
  if (reg == ata::Register::kCommand) {
    if (channel.selected) channel.selected->WritePort(reg, value);
    return;
  }
  // The selection is the device's to keep while it is busy with a command.
  if (channel.selected && channel.selected->Busy()) return;
  for (const std::unique_ptr<AtaDevice>& device : channel.devices) {
    if (device) device->WritePort(reg, value);
  }
  if (reg == ata::Register::kDeviceHead) {
    channel.selected = channel.devices[(value & ata::kDeviceHeadSlave) != 0 ? 1 : 0].get();
  }
}

}  // namespace zandrel
