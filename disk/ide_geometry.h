// Geometry of an IDE position, from the device's own IDENTIFY DEVICE data.
#pragma once

#include <cstdint>

#include "disk/disk_access.h"
#include "disk/disk_record.h"

namespace zandrel {

// The IDE branch of DetectGeometry, with the same contract.
void DetectIdeGeometry(DiskAccess& io, std::int16_t drive, std::int32_t& cylinders,
                       std::int32_t& heads, std::int32_t& sectors, DiskRecord& disk);

}  // namespace zandrel
