// The disk time-out's arming and its tick count.
#include "disk/disk_timeout.h"

namespace zandrel {

void ArmDiskTimeout(Machine& machine, DiskTimeout& timeout) {
  timeout.Counter = 0;
  machine.EnableTimer();
}

void DisarmDiskTimeout(Machine& machine, DiskTimeout&) { machine.DisableTimer(); }

bool CountDiskTimeoutTick(DiskTimeout& timeout) {
  ++timeout.Counter;
  return timeout.Counter > kDiskTimeoutLimit;
}

}  // namespace zandrel
