// The disk time-out: a port-level operation that waits on the controller for ever is ended.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace zandrel {

// Ticks of the one-second timer since the running port-level operation was armed.
struct DiskTimeout {
  std::int32_t Counter = 0;
};

inline constexpr std::int32_t kDiskTimeoutLimit = 10;

// Counter to 0, then the timer event on; the first tick comes a second later.
void ArmDiskTimeout(Machine& machine, DiskTimeout& timeout);
// Once the operation is over: a tick that is due but not yet taken is dropped, so it never
// counts against the next operation.
void DisarmDiskTimeout(Machine& machine);
// The timer event's handler: counts one tick.
void DiskTimeoutTick(DiskTimeout& timeout);
// Whether the count has passed the limit: the waiting operation gives up and the run ends.
inline bool DiskTimedOut(const DiskTimeout& timeout) {
  return timeout.Counter > kDiskTimeoutLimit;
}

}  // namespace zandrel
