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

// One read of the status register into `status`; the timer's due ticks are taken right after
// it, so a device that never answers makes this give up once the time-out is over: false then.
inline bool ReadStatusInto(Machine& machine, const DiskTimeout& timeout, std::uint16_t port_base,
                           std::uint8_t& status) {
  status = machine.InByte(ata::Port(port_base, ata::Register::kStatus));
  machine.ServiceTimer();
  return !DiskTimedOut(timeout);
}
inline PolledStatus ReadStatus(DiskAccess& io, std::uint16_t port_base) {
  std::uint8_t status = 0;
  if (!ReadStatusInto(*io.machine, io.timeout, port_base, status)) [[unlikely]] return std::nullopt;
  return status;
}

// Reads the status until BSY is clear: the status that ended the wait, or nullopt when the
// disk time-out ended it. The status waits in a plain byte and becomes a PolledStatus only at
// the end: built at every read, it cost a sixth of a port-level scan. The words of a sector
// wait in the machine's InWordsWhenReady, which makes the same reads.
inline PolledStatus WaitWhileBusy(DiskAccess& io, std::uint16_t port_base) {
  std::uint8_t status = 0;
  for (;;) {
    if (!ReadStatusInto(*io.machine, io.timeout, port_base, status)) [[unlikely]] return std::nullopt;
    if ((status & ata::kStatusBsy) == 0) [[likely]] return status;
  }
}

// The counted error bits after a status with ERR set, 0 otherwise.
inline std::uint8_t CountedError(Machine& machine, std::uint16_t port_base, std::uint8_t status) {
  if ((status & ata::kStatusErr) == 0) return 0;
  return machine.InByte(ata::Port(port_base, ata::Register::kError)) & kCountedErrors;
}

}  // namespace zandrel
