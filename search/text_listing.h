// The text report's share of a scan: what the report lists of the findings.
#pragma once

#include <cstdint>
#include <span>

#include "disk/disk_record.h"
#include "report/report_line.h"
#include "search/findings.h"

namespace zandrel {

// Prints the disk summary, the range line and the table header when the scan begins; a
// progress line, a label block, and a superblock block or copy line as the scan meets them;
// and when the scan completes, "No disklabels found." where none was listed and the line
// about unreadable sectors where there were any. After a time-out it prints nothing more.
class TextListing final : public Findings {
 public:
  explicit TextListing(Report& report) : report_(report) {}
  // With the disk known before Begin, for a listing of findings without the scan's start.
  TextListing(Report& report, const DiskRecord& disk) : report_(report), disk_(disk) {}

  void Begin(const ScanPlan& plan) override;
  void Searched(std::int32_t lba) override;
  void Label(std::int32_t lba, std::span<const std::uint8_t> sector) override;
  void Superblock(const SuperblockSighting& sighting) override;
  void End(const ScanClosing& closing) override;

 private:
  Report& report_;
  DiskRecord disk_;
};

}  // namespace zandrel
