// The disk time-out's arming and its tick count.
#include "disk/disk_timeout.h"

#include "base/int32.h"

namespace zandrel {

void ArmDiskTimeout(Machine& machine, DiskTimeout& timeout) {
  timeout.Counter = 0;
  machine.EnableTimer();
}

void DisarmDiskTimeout(Machine& machine) { machine.DisableTimer(); }

void DiskTimeoutTick(DiskTimeout& timeout) { timeout.Counter = Add32(timeout.Counter, 1); }

}  // namespace zandrel
