// The disk summary line.
#include "report/disk_summary.h"

#include <string>

#include "base/decimal_number.h"
#include "base/number_text.h"
#include "report_texts/lines.h"

namespace zandrel {

std::int32_t DiskMegabytes(const DiskRecord& disk) {
  return NearestQuotient(GeometrySectors(disk), 2048);
}

void PrintDiskSummary(Report& report, const DiskRecord& disk) {
  namespace texts = report_texts;
  if (IsBiosDisk(disk.DriveCode)) {
    ReportLine(report, texts::kDiskStart + NumberText(disk.DriveCode - 127));
  } else {
    ReportLine(report,
               std::string(texts::kDiskStart).append(" ").append(IdePositionWord(disk.DriveCode)));
  }
  ReportLine(report, texts::kSummaryGap);
  ReportLine(report, texts::kCylindersWord + NumberText(disk.Cylinders) + texts::kSummaryGap);
  ReportLine(report, texts::kHeadsWord + NumberText(disk.Heads) + texts::kSummaryGap);
  ReportLine(report, texts::kSectorsWord + NumberText(disk.Sectors) + texts::kSummaryGap);
  ReportLine(report, texts::kMbWord + NumberText(DiskMegabytes(disk)));
  ReportLine(report, LineEnd);
}

}  // namespace zandrel
