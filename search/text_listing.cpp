// The text report's share of a scan.
#include "search/text_listing.h"

#include <string>

#include "base/number_text.h"
#include "hw/ufs_superblock.h"
#include "report/disk_summary.h"
#include "report/display_chs.h"
#include "report/field_format.h"
#include "search/disklabel.h"
#include "search/superblock.h"

namespace zandrel {

void TextListing::Begin(const ScanPlan& plan) {
  disk_ = plan.Disk;
  PrintDiskSummary(report_, disk_);
  ReportLine(report_, LineEnd);
  std::string range_line = "Start cylinder:" + NumberText(plan.StartCylinder) +
                           "   End cylinder:" + NumberText(plan.EndCylinder);
  if (!plan.SearchSuperblocks) range_line += "   Disklabels only.";
  ReportLine(report_, range_line + std::string(LineEnd));
  ReportLine(report_, LineEnd);
  ReportLine(report_, std::string(kTableHeader) + std::string(LineEnd));
}

void TextListing::Searched(std::int32_t lba) {
  const ChsAddress chs = LbaToChs(lba, disk_);
  ReportLine(report_, "     Searched" + std::string(32, ' ') + FieldRight(chs.cylinder, 6) +
                          FieldRight(chs.head, 4) + FieldRight(chs.sector, 3) +
                          std::string(LineEnd));
}

void TextListing::Label(std::int32_t lba, std::span<const std::uint8_t> sector) {
  PrintLabelBlock(report_, sector, lba, disk_);
}

void TextListing::Superblock(const SuperblockSighting& sighting) {
  // Where the file system starts when this is its superblock, 16 sectors in.
  const std::int32_t location = sighting.Sector - static_cast<std::int32_t>(ufs::kPrimarySectors);
  switch (sighting.Shown) {
    case SuperblockShown::kBlock:
      PrintSuperblockBlock(report_, sighting.Bytes, location, disk_);
      return;
    case SuperblockShown::kCopyLine:
      PrintCopyLine(report_, location, disk_);
      return;
    case SuperblockShown::kNothing:
      return;
  }
}

void TextListing::End(const ScanClosing& closing) {
  if (!closing.Completed) return;
  if (closing.Labels == 0) ReportLine(report_, "No disklabels found." + std::string(LineEnd));
  if (closing.Unreadable > 0) {
    ReportLine(report_, LineEnd);
    ReportLine(report_, "There was sectors, which could not be read." + std::string(LineEnd));
  }
}

}  // namespace zandrel
