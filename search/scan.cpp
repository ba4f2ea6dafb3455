// The scan loop.
#include "search/scan.h"

#include <array>
#include <string>

#include "base/int32.h"
#include "base/number_text.h"
#include "disk/disk_summary.h"
#include "disk/sector_reading.h"
#include "hw/scan_end.h"
#include "search/disklabel.h"
#include "search/field_format.h"
#include "search/superblock.h"

namespace zandrel {
namespace {

constexpr std::int32_t kProgressCylinders = 100;

void PrintProgress(Report& report, std::int32_t lba, const DiskRecord& disk) {
  const ChsAddress chs = LbaToChs(lba, disk);
  ReportLine(report, "     Searched" + std::string(32, ' ') + FieldRight(chs.Cylinder, 6) +
                         FieldRight(chs.Head, 4) + FieldRight(chs.Sector, 3) +
                         std::string(LineEnd));
}

// The summary, the range line and the header above the search.
void PrintScanStart(Report& report, const DiskRecord& disk, const ScanRange& range) {
  PrintDiskSummary(report, disk);
  ReportLine(report, LineEnd);
  std::string range_line = "Start cylinder:" + NumberText(range.StartCylinder) +
                           "   End cylinder:" + NumberText(range.EndCylinder);
  if (!range.SearchSuperblocks) range_line += "   Disklabels only.";
  ReportLine(report, range_line + std::string(LineEnd));
  ReportLine(report, LineEnd);
}

// The LBAs the loop visits, first and last included.
struct LbaRange {
  std::int32_t first = 0;
  std::int32_t last = 0;
};

LbaRange LbasOf(const DiskRecord& disk, const ScanRange& range) {
  LbaRange lbas{ChsToLba(range.StartCylinder, 0, 1, disk),
                ChsToLba(range.EndCylinder, Wrap16(Sub32(disk.Heads, 1)), Wrap16(disk.Sectors),
                         disk)};
  if (range.EndCylinder == Sub32(disk.Cylinders, 1)) lbas.last = Sub32(lbas.last, 2);
  if (lbas.first == 0) lbas.first = 1;  // LBA 0 is never examined
  return lbas;
}

}  // namespace

ScanEnd RunScan(Report& report, DiskAccess& io, const DiskRecord& disk, const ScanRange& range) {
  PrintScanStart(report, disk, range);
  const LbaRange lbas = LbasOf(disk, range);
  std::int32_t unreadable = 0;
  std::int32_t labels_found = 0;
  ReportLine(report, std::string(kTableHeader) + std::string(LineEnd));
  const std::int32_t interval = Mul32(Mul32(disk.Heads, disk.Sectors), kProgressCylinders);
  const std::int32_t disk_last = Sub32(GeometrySectors(disk), 1);

  // The next LBA that is a multiple of the interval: progress falls only there, and a
  // running mark spares the scan a division per sector.
  std::int64_t next_progress = 0;
  if (interval > 0 && lbas.first > 0) {
    next_progress = (static_cast<std::int64_t>(lbas.first) + interval - 1) / interval * interval;
  }
  alignas(64) std::array<std::uint8_t, kSectorSize> sector{};
  PreviousSuperblock previous;
  for (std::int64_t current = lbas.first; current <= lbas.last; ++current) {
    const std::int32_t lba = static_cast<std::int32_t>(current);
    if (interval > 0 && current == next_progress) {
      next_progress += interval;
      if (lba != lbas.first && Add32(lba, interval) < lbas.last) PrintProgress(report, lba, disk);
    }
    if (Add32(lba, kScanEndGuard) > disk_last) break;
    const DiskResult read = ReadSector(io, sector, lba, disk);
    if (read == DiskResult::kTimedOut) return ScanEnd::kTimedOut;
    if (read == DiskResult::kFailed) {
      unreadable = Add32(unreadable, 1);
      continue;
    }
    CheckDisklabel(report, sector, lba, disk, labels_found);
    if (range.SearchSuperblocks &&
        CheckSuperblock(report, io, disk, previous, sector, lba) == DiskResult::kTimedOut) {
      return ScanEnd::kTimedOut;
    }
  }

  if (labels_found == 0) ReportLine(report, "No disklabels found." + std::string(LineEnd));
  if (unreadable > 0) {
    ReportLine(report, LineEnd);
    ReportLine(report, "There was sectors, which could not be read." + std::string(LineEnd));
  }
  return ScanEnd::kCompleted;
}

}  // namespace zandrel
