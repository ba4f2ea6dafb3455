// The disk summary line: which disk is searched and how the program sees it.
#pragma once

#include "disk/disk_record.h"
#include "report/report_line.h"

namespace zandrel {

// "Disk: 1   Cylinders: 4865   Heads: 255   Sectors: 63   MB: 38162", one line.
void PrintDiskSummary(Report& report, const DiskRecord& disk);

// The line's megabytes: of the logical geometry, Cylinders x Heads x Sectors (32-bit) / 2048,
// to the nearest whole number, a half to the even neighbour.
std::int32_t DiskMegabytes(const DiskRecord& disk);

}  // namespace zandrel
