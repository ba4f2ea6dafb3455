// The ATA command block registers and the status polling that every port-level operation uses.
#pragma once

#include <cstdint>

#include "disk/disk_access.h"

namespace zandrel {

// Offsets from the channel's PortBase (ATA/ATAPI-4, command block registers).
inline constexpr std::uint16_t kDataRegister = 0;
inline constexpr std::uint16_t kErrorRegister = 1;
inline constexpr std::uint16_t kSectorCountRegister = 2;
inline constexpr std::uint16_t kSectorNumberRegister = 3;
inline constexpr std::uint16_t kCylinderLowRegister = 4;
inline constexpr std::uint16_t kCylinderHighRegister = 5;
inline constexpr std::uint16_t kDeviceHeadRegister = 6;
inline constexpr std::uint16_t kStatusRegister = 7;  // read; the command register when written

inline constexpr std::uint8_t kStatusBsy = 0x80;
inline constexpr std::uint8_t kStatusDrq = 0x08;
inline constexpr std::uint8_t kStatusErr = 0x01;
// The error bits that count as a failure: BBK, UNC, ABRT, TK0NF and AMNF.
inline constexpr std::uint8_t kCountedErrors = 0xC7;

// One read of the status register. The disk time-out's due ticks are taken here, so a
// device that never answers ends the run from inside this call.
inline std::uint8_t ReadStatus(DiskAccess& io, std::uint16_t port_base) {
  const std::uint8_t status = io.machine->InByte(port_base + kStatusRegister);
  io.machine->ServiceTimer();
  return status;
}

// Reads the status until BSY is clear; returns the status that ended the wait.
inline std::uint8_t WaitWhileBusy(DiskAccess& io, std::uint16_t port_base) {
  std::uint8_t status;
  do {
    status = ReadStatus(io, port_base);
  } while ((status & kStatusBsy) != 0);
  return status;
}

// The counted error bits after a status with ERR set, 0 otherwise.
inline std::uint8_t CountedError(DiskAccess& io, std::uint16_t port_base, std::uint8_t status) {
  if ((status & kStatusErr) == 0) return 0;
  return io.machine->InByte(port_base + kErrorRegister) & kCountedErrors;
}

}  // namespace zandrel
