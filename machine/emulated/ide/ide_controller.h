// The emulated PC's two-channel IDE controller: the ports 1F0h-1F7h and 170h-177h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "machine/emulated/ide/ata_device.h"
#include "machine/emulated/image/disk_image.h"
#include "machine/emulated/image/file_identity.h"
#include "machine/emulated/settings/settings.h"

namespace zandrel {

// Two channels, primary at 1F0h and secondary at 170h, each with a master and a slave
// position; bit 4 of the device/head register selects between them. A channel with no
// device is an empty bus: every register reads FFh, the data register FFFFh, and writes
// are lost. On a channel with one device the absent position reads 00h in every register
// and 0000h from the data register, and takes no commands. Task file writes reach both
// devices of a channel, commands only the selected one.
class IdeController {
 public:
  // The positions, in the order of their variables ZANDREL_PM, _PS, _SM and _SS.
  static constexpr std::size_t kPositions = 4;
  using Devices = std::array<std::unique_ptr<AtaDevice>, kPositions>;

  // Fits the devices of the settings of ZANDREL_PM, ZANDREL_PS, ZANDREL_SM and ZANDREL_SS,
  // their images opened read-only. A setting that cannot be used (its value does not parse,
  // its files cannot be opened) is reported on `errors` in one line naming the variable, the
  // value and the reason, and that position stays empty.
  IdeController(const IdeDeviceVariables& settings, std::ostream& errors,
                const DiskWindow& window = {});
  // Fits `devices` as they are; an empty pointer leaves its position empty.
  explicit IdeController(Devices devices);

  // Byte reads and writes of the command block registers; a port that Handles() does not
  // take reads FFh and ignores writes.
  // Inline, since a port-level transfer polls the status before every word it reads.
  std::uint8_t InByte(std::uint16_t port) {
    const int c = ChannelOf(port);
    if (c < 0) [[unlikely]] return ata::kFloatingByte;
    const Channel& channel = channels_[static_cast<std::size_t>(c)];
    if (channel.selected) [[likely]] return channel.selected->ReadPort(ata::RegisterOf(port));
    return channel.fitted ? 0x00 : ata::kFloatingByte;
  }
  void OutByte(std::uint16_t port, std::uint8_t value);
  // A 16-bit read: of the data register one word of the transfer; of another register that
  // register's byte and, above it, the byte of the next port.
  std::uint16_t InWord(std::uint16_t port) {
    const int c = ChannelOf(port);
    if (c < 0) [[unlikely]] return ata::kFloatingWord;
    if (ata::RegisterOf(port) != ata::Register::kData) [[unlikely]] {
      return static_cast<std::uint16_t>(InByte(port) |
                                        (InByte(static_cast<std::uint16_t>(port + 1)) << 8));
    }
    Channel& channel = channels_[static_cast<std::size_t>(c)];
    if (channel.selected) [[likely]] return channel.selected->ReadData();
    return channel.fitted ? 0x0000 : ata::kFloatingWord;
  }

  bool Handles(std::uint16_t port) const { return ChannelOf(port) >= 0; }

  // The sectors of the device at `position` (0 to 3, in the order of kPositions' variables),
  // 0 when none is fitted there.
  std::uint64_t SectorCount(std::size_t position) const;
  // The file behind the device at `position`, or nothing when none is fitted there.
  std::optional<DiskImageFacts> Facts(std::size_t position) const;

  // The image files of the devices fitted from the environment, with the files that the
  // block devices among them show.
  const std::vector<FileIdentity>& Files() const { return files_; }

  // The device that the channel of `port` has selected; nullptr for the absent position,
  // an empty bus or a port of no channel. It changes only through OutByte.
  AtaDevice* SelectedAt(std::uint16_t port) {
    const int c = ChannelOf(port);
    return c < 0 ? nullptr : channels_[static_cast<std::size_t>(c)].selected;
  }

 private:
  struct Channel {
    std::array<std::unique_ptr<AtaDevice>, 2> devices;  // master, slave
    AtaDevice* selected = nullptr;  // devices[select bit]; nullptr: the absent position
    bool fitted = false;            // a device at either position
  };

  void Fit(Devices devices);

  // 0 for the primary channel, 1 for the secondary, -1 for a port of neither.
  static int ChannelOf(std::uint16_t port) {
    if (ata::ChannelBase(port) == ata::kPrimaryBase) return 0;
    if (ata::ChannelBase(port) == ata::kSecondaryBase) return 1;
    return -1;
  }

  std::array<Channel, 2> channels_;
  std::vector<FileIdentity> files_;
  std::array<std::optional<DiskImageFacts>, kPositions> facts_;  // of the devices opened here
};

}  // namespace zandrel
