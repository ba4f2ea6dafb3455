// The scan: every sector of the cylinder range, in ascending LBA order, searched.
#pragma once

#include <cstdint>
#include <string_view>

#include "disk/disk_access.h"
#include "disk/disk_record.h"
#include "report/report_line.h"

namespace zandrel {

struct ScanRange {
  std::int32_t StartCylinder = 0;
  std::int32_t EndCylinder = 0;
  bool SearchSuperblocks = true;  // false with "-SUPER": disklabels only
};

inline constexpr std::string_view kTableHeader =
    "N ID Type---  -----LBA --Offset -----Num ---MB -Start CHS- --End CHS--";

enum class ScanEnd {
  kCompleted,  // every sector of the range was visited, and the closing lines printed
  kTimedOut,   // the disk time-out ended a read: nothing more was printed
};

// Prints the disk summary, the range line and the table header, searches the range for
// disklabels (and superblocks unless told not to), and prints the closing lines. The
// range must already have passed the range checks.
ScanEnd RunScan(Report& report, DiskAccess& io, const DiskRecord& disk, const ScanRange& range);

}  // namespace zandrel
