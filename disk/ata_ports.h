// The ATA command block registers and the status polling that every port-level operation uses.
#pragma once

#include <cstdint>

#include "disk/disk_access.h"
#include "machine/io_bus.h"
#include "machine/machine.h"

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

// The port and timer services through the Machine interface.
struct MachinePorts {
  Machine& machine;
  std::uint8_t InByte(std::uint16_t port) { return machine.InByte(port); }
  void OutByte(std::uint16_t port, std::uint8_t value) { machine.OutByte(port, value); }
  std::uint16_t InWord(std::uint16_t port) { return machine.InWord(port); }
  void ServiceTimer() { machine.ServiceTimer(); }
};

// Runs `operation` with the machine's ports: as direct calls where the machine offers them,
// else through its interface. Either way it is the same code, so the same logic.
template <class Operation>
[[gnu::always_inline]] inline auto WithPorts(Machine& machine, Operation&& operation) {
  if (IoBus* bus = machine.DirectIo()) {
    IoSession session(*bus);
    return operation(session);
  }
  MachinePorts ports{machine};
  return operation(ports);
}

// One read of the status register. The disk time-out's due ticks are taken here, so a
// device that never answers ends the run from inside this call. Inlined into the transfer
// loop, which polls before every word.
template <class Ports>
[[gnu::always_inline]] inline std::uint8_t ReadStatus(Ports& ports, std::uint16_t port_base) {
  const std::uint8_t status = ports.InByte(port_base + kStatusRegister);
  ports.ServiceTimer();
  return status;
}

// Reads the status until BSY is clear; returns the status that ended the wait.
template <class Ports>
[[gnu::always_inline]] inline std::uint8_t WaitWhileBusy(Ports& ports, std::uint16_t port_base) {
  for (;;) {
    const std::uint8_t status = ReadStatus(ports, port_base);
    if ((status & kStatusBsy) == 0) [[likely]] return status;  // a ready device answers at once
  }
}

// The counted error bits after a status with ERR set, 0 otherwise.
template <class Ports>
std::uint8_t CountedError(Ports& ports, std::uint16_t port_base, std::uint8_t status) {
  if ((status & kStatusErr) == 0) return 0;
  return ports.InByte(port_base + kErrorRegister) & kCountedErrors;
}

}  // namespace zandrel
