// Geometry of an IDE position, from the device's own IDENTIFY DEVICE data.
#pragma once

#include <cstdint>

#include "disk/disk_access.h"
#include "disk/disk_record.h"
#include "disk/geometry.h"

namespace zandrel {

// The IDE branch of DetectGeometry, with the same contract.
GeometryStatus DetectIdeGeometry(DiskAccess& io, std::int16_t drive, DiskRecord& disk);

}  // namespace zandrel
