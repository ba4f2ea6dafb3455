// The scan loop.
#include "search/scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "base/int32.h"
#include "base/number_text.h"
#include "disk/sector_reading.h"
#include "hw/scan_end.h"
#include "report/disk_summary.h"
#include "report/display_chs.h"
#include "report/field_format.h"
#include "search/disklabel.h"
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
  // The disk's last two sectors are kept out of the range. The end guard in the loop keeps the
  // scan 3000 sectors short of them anyway: this moves only the end that the progress line and
  // the host's notes are measured against, never what is read.
  if (range.EndCylinder == Sub32(disk.Cylinders, 1)) lbas.last = Sub32(lbas.last, 2);
  if (lbas.first == 0) lbas.first = 1;  // LBA 0 is never examined
  return lbas;
}

// What the host's notes are told of the scan before it begins.
ScanPlan PlanOf(const DiskRecord& disk, const ScanRange& range, const LbaRange& lbas) {
  ScanPlan plan;
  plan.DriveCode = disk.DriveCode;
  plan.First = lbas.first;
  plan.Last = lbas.last;
  plan.GeometrySectors = GeometrySectors(disk);
  plan.GuardFrom = Sub32(plan.GeometrySectors, kScanEndGuard);
  plan.TotalSectors = disk.TotalSectors;
  plan.ToLastCylinder = range.EndCylinder == Sub32(disk.Cylinders, 1);
  plan.WholeDisk = range.StartCylinder == 0 && plan.ToLastCylinder;
  return plan;
}

constexpr std::int64_t kNever = INT64_MAX;

ScanEnd TimedOut(ScanNotes* notes) {
  if (notes != nullptr) notes->End(false);
  return ScanEnd::kTimedOut;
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
  // The host's notes are told of every kScanNoteStep-th LBA; without notes, never. One mark,
  // the nearer of the two, is all the loop compares with.
  ScanNotes* const notes = io.machine->Notes();
  std::int64_t next_note = kNever;
  if (notes != nullptr) {
    notes->Begin(PlanOf(disk, range, lbas));
    next_note = (static_cast<std::int64_t>(lbas.first) + kScanNoteStep - 1) / kScanNoteStep *
                kScanNoteStep;
  }
  const auto nearer_mark = [&] {
    return std::min(interval > 0 ? next_progress : kNever, next_note);
  };
  std::int64_t next_mark = nearer_mark();
  // Where a sector that cannot be read with the seven after it is read alone.
  alignas(64) std::array<std::uint8_t, kSectorSize> alone{};
  PreviousSuperblock previous;
  for (std::int64_t current = lbas.first; current <= lbas.last; ++current) {
    const std::int32_t lba = static_cast<std::int32_t>(current);
    if (current == next_mark) [[unlikely]] {
      if (interval > 0 && current == next_progress) {
        next_progress += interval;
        // A progress line tells how far the scan has come: never at the sector it began on
        // (nothing is searched yet), nor once less than one interval is left of the range,
        // where the closing lines come before another would.
        if (lba != lbas.first && Add32(lba, interval) < lbas.last) PrintProgress(report, lba, disk);
      }
      if (current == next_note) {
        next_note += kScanNoteStep;
        notes->At(lba);
      }
      next_mark = nearer_mark();
    }
    if (Add32(lba, kScanEndGuard) > disk_last) break;
    std::span<const std::uint8_t> sector;
    const DiskResult read = ViewSector(io, alone, lba, disk, sector);
    if (read == DiskResult::kTimedOut) return TimedOut(notes);
    if (read == DiskResult::kFailed) {
      unreadable = Add32(unreadable, 1);
      continue;
    }
    CheckDisklabel(report, sector, lba, disk, labels_found, notes);
    if (range.SearchSuperblocks &&
        CheckSuperblock(report, io, disk, previous, sector, lba, notes) == DiskResult::kTimedOut) {
      return TimedOut(notes);
    }
  }

  if (labels_found == 0) ReportLine(report, "No disklabels found." + std::string(LineEnd));
  if (unreadable > 0) {
    ReportLine(report, LineEnd);
    ReportLine(report, "There was sectors, which could not be read." + std::string(LineEnd));
  }
  if (notes != nullptr) notes->End(true);
  return ScanEnd::kCompleted;
}

}  // namespace zandrel
