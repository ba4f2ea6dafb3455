// Port-level sector read of an IDE position.
#pragma once

#include <cstdint>
#include <span>

#include "disk/disk_access.h"
#include "disk/disk_record.h"

namespace zandrel {

// Reads `count` sectors from `lba` on through the controller's ports into `buffer`
// (count x 512 bytes), under the disk time-out: kDone when all were read, kFailed when the
// request is refused before any port access or the device reports an error, kTimedOut when
// the device stayed busy.
DiskResult AtaReadSectors(DiskAccess& io, std::span<std::uint8_t> buffer, std::int32_t lba,
                          std::int16_t count, const DiskRecord& disk);

}  // namespace zandrel
