// The text report's share of a scan.
#include "search/text_listing.h"

#include <string>

#include "base/number_text.h"
#include "hw/ufs_superblock.h"
#include "report/disk_summary.h"
#include "report/display_chs.h"
#include "report/field_format.h"
#include "report_texts/columns.h"
#include "report_texts/lines.h"
#include "search/disklabel.h"
#include "search/superblock.h"

namespace zandrel {
namespace {

namespace texts = report_texts;

}  // namespace

void TextListing::Begin(const ScanPlan& plan) {
  disk_ = plan.Disk;
  PrintDiskSummary(report_, disk_);
  ReportLine(report_, LineEnd);
  std::string range_line = texts::kRangeStart + NumberText(plan.StartCylinder) +
                           texts::kRangeEnd + NumberText(plan.EndCylinder);
  if (!plan.SearchSuperblocks) range_line += texts::kDisklabelsOnly;
  ReportLine(report_, range_line + std::string(LineEnd));
  ReportLine(report_, LineEnd);
  ReportLine(report_, std::string(texts::kTableHeader) + std::string(LineEnd));
}

void TextListing::Searched(std::int32_t lba) {
  const ChsAddress chs = LbaToChs(lba, disk_);
  ReportLine(report_, texts::kSearched + std::string(texts::kSearchedBlanks.width, ' ') +
                          FieldRight(chs.cylinder, texts::kSearchedCylinder.width) +
                          FieldRight(chs.head, texts::kSearchedHead.width) +
                          FieldRight(chs.sector, texts::kSearchedSector.width) +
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
  if (closing.Labels == 0) ReportLine(report_, texts::kNoDisklabels + std::string(LineEnd));
  if (closing.Unreadable > 0) {
    ReportLine(report_, LineEnd);
    ReportLine(report_, texts::kUnreadableSectors + std::string(LineEnd));
  }
}

}  // namespace zandrel
