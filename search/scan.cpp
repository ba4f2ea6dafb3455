// The scan loop.
#include "search/scan.h"

#include <array>
#include <string>

#include "disk/disk_summary.h"
#include "disk/int32.h"
#include "disk/sector_reading.h"
#include "report/number_text.h"
#include "search/disklabel.h"
#include "search/field_format.h"
#include "search/superblock.h"

namespace zandrel {
namespace {

// The scan never reads any of the last 3000 sectors of the geometry.
constexpr std::int32_t kEndGuard = 3000;
constexpr std::int32_t kProgressCylinders = 100;

void PrintProgress(Report& report, std::int32_t lba, const DiskRecord& disk) {
  std::int32_t cylinder;
  std::int16_t head;
  std::int16_t sector;
  LbaToChs(lba, disk, cylinder, head, sector);
  ReportLine(report, "     Searched" + std::string(32, ' ') + FieldRight(cylinder, 6) +
                         FieldRight(head, 4) + FieldRight(sector, 3) + std::string(LineEnd));
}

}  // namespace

void RunScan(Report& report, DiskAccess& io, const DiskRecord& disk, const ScanRange& range) {
  PrintDiskSummary(report, disk);
  ReportLine(report, LineEnd);
  std::string range_line = "Start cylinder:" + NumberText(range.StartCylinder) +
                           "   End cylinder:" + NumberText(range.EndCylinder);
  if (range.SearchSuperblocks == 0) range_line += "   Disklabels only.";
  ReportLine(report, range_line + std::string(LineEnd));
  ReportLine(report, LineEnd);

  std::int32_t first_lba = ChsToLba(range.StartCylinder, 0, 1, disk);
  std::int32_t last_lba = ChsToLba(range.EndCylinder, Wrap16(Sub32(disk.Heads, 1)),
                                   Wrap16(disk.Sectors), disk);
  if (range.EndCylinder == Sub32(disk.Cylinders, 1)) last_lba = Sub32(last_lba, 2);
  if (first_lba == 0) first_lba = 1;  // LBA 0 is never examined
  std::int32_t unreadable = 0;
  std::int32_t labels_found = 0;
  ReportLine(report, std::string(kTableHeader) + std::string(LineEnd));
  const std::int32_t interval = Mul32(Mul32(disk.Heads, disk.Sectors), kProgressCylinders);
  const std::int32_t disk_last = Sub32(Mul32(Mul32(disk.Cylinders, disk.Heads), disk.Sectors), 1);

  // The next LBA that is a multiple of the interval: progress falls only there, and a
  // running mark spares the scan a division per sector.
  std::int64_t next_progress = 0;
  if (interval > 0 && first_lba > 0) {
    next_progress = (static_cast<std::int64_t>(first_lba) + interval - 1) / interval * interval;
  }
  alignas(64) std::array<std::uint8_t, kSectorSize> sector{};
  PreviousSuperblock previous;
  for (std::int64_t current = first_lba; current <= last_lba; ++current) {
    const std::int32_t lba = static_cast<std::int32_t>(current);
    if (interval > 0 && current == next_progress) {
      next_progress += interval;
      if (lba != first_lba && Add32(lba, interval) < last_lba) PrintProgress(report, lba, disk);
    }
    if (Add32(lba, kEndGuard) > disk_last) break;
    if (!ReadSector(io, sector, lba, disk)) {
      unreadable = Add32(unreadable, 1);
      continue;
    }
    CheckDisklabel(report, sector, lba, disk, labels_found);
    if (range.SearchSuperblocks != 0) CheckSuperblock(report, io, disk, previous, sector, lba);
  }

  if (labels_found == 0) ReportLine(report, "No disklabels found." + std::string(LineEnd));
  if (unreadable > 0) {
    ReportLine(report, LineEnd);
    ReportLine(report, "There was sectors, which could not be read." + std::string(LineEnd));
  }
}

}  // namespace zandrel
