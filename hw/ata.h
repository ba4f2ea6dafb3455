// The ATA names that the program's port code, the emulated devices and the tests share:
// registers, status and error bits, commands, IDENTIFY DEVICE words (ATA/ATAPI-4).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zandrel::ata {

// The legacy command blocks of a two-channel controller.
inline constexpr std::uint16_t kPrimaryBase = 0x1F0;
inline constexpr std::uint16_t kSecondaryBase = 0x170;

// A channel's command block: eight ports from its base.
inline constexpr std::uint16_t kChannelPorts = 8;

// What a read of a bus without a device gives: every line floats high.
inline constexpr std::uint8_t kFloatingByte = 0xFF;
inline constexpr std::uint16_t kFloatingWord = 0xFFFF;

// Command block registers, as offsets from the channel's first port (7.2).
enum class Register : std::uint8_t {
  kData = 0,          // 16-bit
  kError = 1,         // read; the features register when written
  kSectorCount = 2,
  kSectorNumber = 3,  // LBA bits 0-7
  kCylinderLow = 4,   // LBA bits 8-15
  kCylinderHigh = 5,  // LBA bits 16-23
  kDeviceHead = 6,    // LBA bits 24-27 in the head bits
  kStatus = 7,        // read
  kCommand = kStatus, // written
};

// The port of `reg` on the channel whose command block starts at `base`.
constexpr std::uint16_t Port(std::uint16_t base, Register reg) {
  return static_cast<std::uint16_t>(base + static_cast<std::uint16_t>(reg));
}

// The first port of the command block that `port` lies in, and its register there.
constexpr std::uint16_t ChannelBase(std::uint16_t port) {
  return static_cast<std::uint16_t>(port & ~(kChannelPorts - 1u));
}
constexpr Register RegisterOf(std::uint16_t port) {
  return static_cast<Register>(port & (kChannelPorts - 1u));
}

// Status register bits (7.15.6).
inline constexpr std::uint8_t kStatusBsy = 0x80;
inline constexpr std::uint8_t kStatusDrdy = 0x40;
inline constexpr std::uint8_t kStatusDsc = 0x10;
inline constexpr std::uint8_t kStatusDrq = 0x08;
inline constexpr std::uint8_t kStatusErr = 0x01;

// Error register bits (7.6).
inline constexpr std::uint8_t kErrorBbk = 0x80;
inline constexpr std::uint8_t kErrorUnc = 0x40;
inline constexpr std::uint8_t kErrorMc = 0x20;
inline constexpr std::uint8_t kErrorIdnf = 0x10;
inline constexpr std::uint8_t kErrorMcr = 0x08;
inline constexpr std::uint8_t kErrorAbrt = 0x04;
inline constexpr std::uint8_t kErrorTk0nf = 0x02;
inline constexpr std::uint8_t kErrorAmnf = 0x01;
// After EXECUTE DEVICE DIAGNOSTIC or power-on: the device passed (9.1).
inline constexpr std::uint8_t kDiagnosticPassed = 0x01;

// Device/head register bits (7.10).
inline constexpr std::uint8_t kDeviceHeadObsolete = 0xA0;  // bits 7 and 5, set by convention
inline constexpr std::uint8_t kDeviceHeadLba = 0x40;
inline constexpr std::uint8_t kDeviceHeadSlave = 0x10;
inline constexpr std::uint8_t kDeviceHeadHead = 0x0F;

// Commands (8).
inline constexpr std::uint8_t kCommandReadSectors = 0x20;
inline constexpr std::uint8_t kCommandReadSectorsNoRetry = 0x21;
inline constexpr std::uint8_t kCommandIdentifyDevice = 0xEC;

// A packet device's signature in the cylinder registers (9.1).
inline constexpr std::uint8_t kPacketSignatureLow = 0x14;
inline constexpr std::uint8_t kPacketSignatureHigh = 0xEB;

// Words of a sector and of the IDENTIFY DEVICE data.
inline constexpr std::size_t kSectorWords = 256;
inline constexpr std::size_t kIdentifyWords = 256;

// IDENTIFY DEVICE words (8.12), numbered from 0.
namespace identify {
inline constexpr std::size_t kConfiguration = 0;
inline constexpr std::size_t kCylinders = 1;        // default translation
inline constexpr std::size_t kHeads = 3;            // default translation
inline constexpr std::size_t kSectorsPerTrack = 6;  // default translation
inline constexpr std::size_t kSerial = 10;          // 10 words of text
inline constexpr std::size_t kFirmware = 23;        // 4 words of text
inline constexpr std::size_t kModel = 27;           // 20 words of text
inline constexpr std::size_t kMultiple = 47;        // bits 0-7: sectors per READ MULTIPLE block
inline constexpr std::size_t kCapabilities = 49;
inline constexpr std::size_t kValidity = 53;        // bit 0: words 54-58 valid
inline constexpr std::size_t kCurrentCylinders = 54;
inline constexpr std::size_t kCurrentHeads = 55;
inline constexpr std::size_t kCurrentSectors = 56;
inline constexpr std::size_t kCurrentCapacity = 57;  // and 58, low word first
inline constexpr std::size_t kLbaCapacity = 60;      // and 61, low word first

inline constexpr std::uint16_t kValidityCurrent = 0x0001;  // word 53: words 54-58 valid
inline constexpr std::uint16_t kMultipleMask = 0x00FF;     // word 47
}  // namespace identify

}  // namespace zandrel::ata
