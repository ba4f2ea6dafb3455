// The CHS address the report shows for an LBA.
#pragma once

#include <cstdint>

#include "disk/disk_record.h"
#include "hw/disk_geometry.h"

namespace zandrel {

// The inverse of ChsToLba, by the logical geometry, as the report shows it: the cylinder is
// not limited, head and sector are 16-bit (wrapped). A geometry with 0 heads or sectors gives
// 0, 0, 0.
ChsAddress LbaToChs(std::int32_t lba, const DiskRecord& disk);

}  // namespace zandrel
