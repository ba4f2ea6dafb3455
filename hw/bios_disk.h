// The BIOS disk services' names that the program and the emulated BIOS share: INT 13h
// functions, the extensions' answer, the CHS register packing, and the EDD result buffer and
// disk address packet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw/disk_geometry.h"

namespace zandrel::bios {

// INT 13h functions, in AH.
inline constexpr std::uint8_t kReadSectors = 0x02;
inline constexpr std::uint8_t kGetParameters = 0x08;
inline constexpr std::uint8_t kCheckExtensions = 0x41;
inline constexpr std::uint8_t kExtendedRead = 0x42;
inline constexpr std::uint8_t kGetExtendedParameters = 0x48;

// AH=41h: BX on the call, and BX when the extensions are there.
inline constexpr std::uint16_t kExtensionsAsk = 0x55AA;
inline constexpr std::uint16_t kExtensionsAnswer = 0xAA55;

// A cylinder, head and sector as INT 13h carries them: CH the cylinder's bits 0-7, CL bits 6-7
// its bits 8-9 and bits 0-5 the sector, DH the head. AH=02h is asked for a cylinder, head and
// sector (from 1); AH=08h answers with the last cylinder, the last head and the sectors per
// track. An MBR entry's CHS fields hold the same three bytes, in the order DH, CL, CH.
struct ChsRegisters {
  std::uint8_t ch = 0;
  std::uint8_t cl = 0;
  std::uint8_t dh = 0;
};

// Cylinders above 1023, heads above 255 and sectors above 63 do not fit: their higher bits
// are lost.
constexpr ChsRegisters PackChs(std::uint32_t cylinder, std::uint32_t head, std::uint32_t sector) {
  return {static_cast<std::uint8_t>(cylinder & 0xFF),
          static_cast<std::uint8_t>(((cylinder >> 8) & 0x03) << 6 | (sector & 0x3F)),
          static_cast<std::uint8_t>(head & 0xFF)};
}

constexpr ChsAddress UnpackChs(ChsRegisters regs) {
  return {(regs.cl & 0xC0) << 2 | regs.ch, regs.dh, regs.cl & 0x3F};
}

// The disk address packet of AH=42h (EDD 3.0).
namespace packet {
inline constexpr std::size_t kSize = 0;           // 1 byte: 16
inline constexpr std::size_t kCount = 2;          // 2 bytes: sectors to read
inline constexpr std::size_t kBufferOffset = 4;   // 2 bytes
inline constexpr std::size_t kBufferSegment = 6;  // 2 bytes
inline constexpr std::size_t kLba = 8;            // 8 bytes
inline constexpr std::size_t kBytes = 16;
}  // namespace packet

// The result buffer of AH=48h (EDD 1.1: 26 bytes; EDD 2.0 adds the DPTE pointer).
namespace edd {
inline constexpr std::size_t kSize = 0;            // 2 bytes: the buffer's size
inline constexpr std::size_t kFlags = 2;           // 2 bytes
inline constexpr std::size_t kCylinders = 4;       // 4 bytes: physical cylinders
inline constexpr std::size_t kHeads = 8;           // 4 bytes: physical heads
inline constexpr std::size_t kSectorsPerTrack = 12;  // 4 bytes
inline constexpr std::size_t kTotalSectors = 16;   // 8 bytes
inline constexpr std::size_t kBytesPerSector = 24;  // 2 bytes
inline constexpr std::size_t kDpte = 26;           // 4 bytes: offset, segment
inline constexpr std::uint16_t kEdd1Bytes = 26;
inline constexpr std::uint16_t kEdd2Bytes = 30;
inline constexpr std::uint16_t kFlagGeometryValid = 0x0002;
}  // namespace edd

}  // namespace zandrel::bios
