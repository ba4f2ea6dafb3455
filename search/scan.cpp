// The scan loop.
#include "search/scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "base/int32.h"
#include "disk/sector_reading.h"
#include "hw/scan_end.h"
#include "search/disklabel.h"
#include "search/superblock.h"
#include "search/text_listing.h"

namespace zandrel {
namespace {

constexpr std::int32_t kProgressCylinders = 100;

// The LBAs the loop visits, first and last included.
struct LbaRange {
  std::int32_t first = 0;
  std::int32_t last = 0;
};

// Runs from head 0, sector 1 of the start cylinder to the last head and sector of the end
// cylinder. With 16 heads and 63 sectors, cylinders 2 to 3 give LBA 2016 to 4031.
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

// What the findings are told of the scan before it begins.
ScanPlan PlanOf(const DiskRecord& disk, const ScanRange& range, const LbaRange& lbas) {
  ScanPlan plan;
  plan.Disk = disk;
  plan.StartCylinder = range.StartCylinder;
  plan.EndCylinder = range.EndCylinder;
  plan.SearchSuperblocks = range.SearchSuperblocks;
  plan.First = lbas.first;
  plan.Last = lbas.last;
  plan.GeometrySectors = GeometrySectors(disk);
  plan.GuardFrom = Sub32(plan.GeometrySectors, kScanEndGuard);
  plan.ToLastCylinder = range.EndCylinder == Sub32(disk.Cylinders, 1);
  plan.WholeDisk = range.StartCylinder == 0 && plan.ToLastCylinder;
  return plan;
}

constexpr std::int64_t kNever = INT64_MAX;

// Where the loop stops to tell the findings how far it has come: a progress line at each LBA
// that is a multiple of the interval (none when it is 0), and each kProgressStep-th LBA for
// findings that want it. Running marks spare the scan a division per sector, and one, the
// nearer of the two, is all the loop compares with.
class ProgressMarks {
 public:
  ProgressMarks(const LbaRange& lbas, std::int32_t interval, bool wants_steps)
      : interval_(interval) {
    if (interval > 0 && lbas.first > 0) {
      next_progress_ = (static_cast<std::int64_t>(lbas.first) + interval - 1) / interval * interval;
    }
    if (wants_steps) {
      next_step_ = (static_cast<std::int64_t>(lbas.first) + kProgressStep - 1) / kProgressStep *
                   kProgressStep;
    }
    next_mark_ = Nearer();
  }

  bool Due(std::int64_t current) const { return current == next_mark_; }

  // At a mark: tells the findings what falls there and moves on to the next.
  void Pass(std::int32_t lba, const LbaRange& lbas, Findings& findings) {
    if (interval_ > 0 && lba == next_progress_) {
      next_progress_ += interval_;
      // A progress line tells how far the scan has come: never at the sector it began on
      // (nothing is searched yet), nor once less than one interval is left of the range,
      // where the closing lines come before another would.
      if (lba != lbas.first && Add32(lba, interval_) < lbas.last) findings.Searched(lba);
    }
    if (lba == next_step_) {
      next_step_ += kProgressStep;
      findings.At(lba);
    }
    next_mark_ = Nearer();
  }

 private:
  std::int64_t Nearer() const {
    return std::min(interval_ > 0 ? next_progress_ : kNever, next_step_);
  }

  std::int32_t interval_;
  std::int64_t next_progress_ = 0;
  std::int64_t next_step_ = kNever;
  std::int64_t next_mark_ = kNever;
};

ScanEnd TimedOut(Findings& findings, const ScanClosing& closing) {
  findings.End(closing);
  return ScanEnd::kTimedOut;
}

ScanEnd Scan(DiskAccess& io, const DiskRecord& disk, const ScanRange& range, Findings& findings) {
  const LbaRange lbas = LbasOf(disk, range);
  findings.Begin(PlanOf(disk, range, lbas));
  ScanClosing closing;
  const std::int32_t interval = Mul32(Mul32(disk.Heads, disk.Sectors), kProgressCylinders);
  const std::int32_t disk_last = Sub32(GeometrySectors(disk), 1);

  ProgressMarks marks(lbas, interval, findings.WantsProgress());
  // Where a sector that cannot be read with the seven after it is read alone.
  alignas(64) std::array<std::uint8_t, kSectorSize> alone{};
  PreviousSuperblock previous;
  for (std::int64_t current = lbas.first; current <= lbas.last; ++current) {
    const std::int32_t lba = static_cast<std::int32_t>(current);
    if (marks.Due(current)) [[unlikely]] marks.Pass(lba, lbas, findings);
    if (Add32(lba, kScanEndGuard) > disk_last) break;
    std::span<const std::uint8_t> sector;
    const DiskResult read = ViewSector(io, alone, lba, disk, sector);
    if (read == DiskResult::kTimedOut) return TimedOut(findings, closing);
    if (read == DiskResult::kFailed) {
      closing.Unreadable = Add32(closing.Unreadable, 1);
      findings.Unreadable(lba);
      continue;
    }
    CheckDisklabel(sector, lba, findings, closing.Labels);
    if (range.SearchSuperblocks &&
        CheckSuperblock(io, disk, previous, sector, lba, findings) == DiskResult::kTimedOut) {
      return TimedOut(findings, closing);
    }
  }
  closing.Completed = true;
  findings.End(closing);
  return ScanEnd::kCompleted;
}

}  // namespace

ScanEnd RunScan(Report& report, DiskAccess& io, const DiskRecord& disk, const ScanRange& range,
                Findings& others) {
  TextListing text(report);
  return Scan(io, disk, range, others.JoinedTo(text));
}

}  // namespace zandrel
