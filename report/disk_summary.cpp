// The disk summary line.
#include "report/disk_summary.h"

#include <string>

#include "base/decimal_number.h"
#include "base/number_text.h"

namespace zandrel {

std::int32_t DiskMegabytes(const DiskRecord& disk) {
  return NearestQuotient(GeometrySectors(disk), 2048);
}

void PrintDiskSummary(Report& report, const DiskRecord& disk) {
  if (IsBiosDisk(disk.DriveCode)) {
    ReportLine(report, "Disk:" + NumberText(disk.DriveCode - 127));
  } else {
    ReportLine(report, std::string("Disk: ").append(IdePositionWord(disk.DriveCode)));
  }
  ReportLine(report, "   ");
  ReportLine(report, "Cylinders:" + NumberText(disk.Cylinders) + "   ");
  ReportLine(report, "Heads:" + NumberText(disk.Heads) + "   ");
  ReportLine(report, "Sectors:" + NumberText(disk.Sectors) + "   ");
  ReportLine(report, "MB:" + NumberText(DiskMegabytes(disk)));
  ReportLine(report, LineEnd);
}

}  // namespace zandrel
