// The status polling that every port-level operation uses.
#pragma once

#include <cstdint>
#include <optional>

#include "disk/disk_access.h"
#include "hw/ata.h"
#include "machine/machine.h"

namespace zandrel {

// The error bits that count as a failure: BBK, UNC, ABRT, TK0NF and AMNF.
inline constexpr std::uint8_t kCountedErrors =
    ata::kErrorBbk | ata::kErrorUnc | ata::kErrorAbrt | ata::kErrorTk0nf | ata::kErrorAmnf;

// A status read of a wait, or nullopt once the disk time-out has passed its limit.
using PolledStatus = std::optional<std::uint8_t>;

// One read of the status register; the timer's due ticks are taken right after it, so a
// device that never answers makes this give up once the time-out is over.
inline PolledStatus ReadStatus(Machine& machine, const DiskTimeout& timeout,
                               std::uint16_t port_base) {
  const std::uint8_t status = machine.InByte(ata::Port(port_base, ata::Register::kStatus));
  machine.ServiceTimer();
  if (DiskTimedOut(timeout)) [[unlikely]] return std::nullopt;
  return status;
}
inline PolledStatus ReadStatus(DiskAccess& io, std::uint16_t port_base) {
  return ReadStatus(*io.machine, io.timeout, port_base);
}

// Reads the status until BSY is clear: the status that ended the wait, or nullopt when the
// disk time-out ended it. The per-word loop of a transfer passes the machine and the time-out
// themselves: a byte stored into the sector may alias the access record, so each word would
// fetch them from it again.
inline PolledStatus WaitWhileBusy(Machine& machine, const DiskTimeout& timeout,
                                  std::uint16_t port_base) {
  for (;;) {
    const PolledStatus status = ReadStatus(machine, timeout, port_base);
    if (!status || (*status & ata::kStatusBsy) == 0) [[likely]] return status;
  }
}
inline PolledStatus WaitWhileBusy(DiskAccess& io, std::uint16_t port_base) {
  return WaitWhileBusy(*io.machine, io.timeout, port_base);
}

// The counted error bits after a status with ERR set, 0 otherwise.
inline std::uint8_t CountedError(Machine& machine, std::uint16_t port_base, std::uint8_t status) {
  if ((status & ata::kStatusErr) == 0) return 0;
  return machine.InByte(ata::Port(port_base, ata::Register::kError)) & kCountedErrors;
}

}  // namespace zandrel
