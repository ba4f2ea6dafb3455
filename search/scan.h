// The scan: every sector of the cylinder range, in ascending LBA order, searched.
#pragma once

#include <cstdint>

#include "disk/disk_access.h"
#include "disk/disk_record.h"
#include "report/report_line.h"
#include "search/findings.h"

namespace zandrel {

struct ScanRange {
  std::int32_t StartCylinder = 0;
  std::int32_t EndCylinder = 0;
  bool SearchSuperblocks = true;  // false with "-SUPER": disklabels only
};

enum class ScanEnd {
  kCompleted,  // every sector of the range was visited, and the closing lines printed
  kTimedOut,   // the disk time-out ended a read: nothing more was printed
};

// Searches the range for disklabels (and superblocks unless told not to), handing what it
// meets to the text report (TextListing: the disk summary, the range line and the table
// header first, the closing lines last) as `others` join it (Findings::JoinedTo). The range
// must already have passed the range checks.
ScanEnd RunScan(Report& report, DiskAccess& io, const DiskRecord& disk, const ScanRange& range,
                Findings& others);

}  // namespace zandrel
