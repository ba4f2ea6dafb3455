// The disk summary line.
#include "report/disk_summary.h"

#include <array>
#include <string>

#include "base/decimal_number.h"
#include "base/number_text.h"

namespace zandrel {

std::int32_t SummaryMegabytes(const DiskRecord& disk) {
  return NearestQuotient(GeometrySectors(disk), 2048);
}

void PrintDiskSummary(Report& report, const DiskRecord& disk) {
  if (IsBiosDisk(disk.DriveCode)) {
    ReportLine(report, "Disk:" + NumberText(disk.DriveCode - 127));
  } else {
    static constexpr std::array<const char*, 4> kPositions = {"PM", "PS", "SM", "SS"};
    ReportLine(report, "Disk: ");
    if (disk.DriveCode >= 1 && disk.DriveCode <= 4) ReportLine(report, kPositions[disk.DriveCode - 1]);
  }
  ReportLine(report, "   ");
  ReportLine(report, "Cylinders:" + NumberText(disk.Cylinders) + "   ");
  ReportLine(report, "Heads:" + NumberText(disk.Heads) + "   ");
  ReportLine(report, "Sectors:" + NumberText(disk.Sectors) + "   ");
  ReportLine(report, "MB:" + NumberText(SummaryMegabytes(disk)));
  ReportLine(report, LineEnd);
}

}  // namespace zandrel
