// Disklabel recognition and listing.
#include "search/disklabel.h"

#include <string>

#include "base/characters.h"
#include "base/int32.h"
#include "base/little_endian.h"
#include "disk/sector_reading.h"
#include "hw/disklabel.h"
#include "report/display_chs.h"
#include "report/field_format.h"
#include "report_texts/columns.h"
#include "search/unlisted.h"

namespace zandrel {
namespace {

namespace texts = report_texts;

std::string ChsFields(std::int32_t lba, const DiskRecord& disk) {
  const ChsAddress chs = LbaToChs(lba, disk);
  return FieldRight(chs.cylinder, texts::kCylinderWidth) + FieldRight(chs.head, texts::kHeadWidth) +
         FieldRight(chs.sector, texts::kSectorWidth);
}

// The row of a used partition entry `number` (from 1) of the label for the slice at `slice`.
std::string PartitionRow(std::span<const std::uint8_t> entry, std::size_t number,
                         std::int32_t slice, const DiskRecord& disk) {
  const std::int32_t p_size = LoadSigned32(entry, disklabel::p_size);
  const std::int32_t p_offset = LoadSigned32(entry, disklabel::p_offset);
  const std::uint8_t p_fstype = entry[disklabel::p_fstype];
  std::string type(FsTypeName(p_fstype));
  type.resize(texts::kRowType.width, ' ');
  const std::int32_t last = Sub32(Add32(p_offset, p_size), 1);
  return std::to_string(number) + " " + HexText(p_fstype, texts::kRowId.width) + " " + type +
         FieldRight(p_offset, texts::kRowLba.width) +
         FieldRight(Sub32(p_offset, slice), texts::kRowOffset.width) +
         FieldRight(p_size, texts::kRowNum.width) +
         FieldRight(p_size / 2 / 1024, texts::kRowMb.width) + ChsFields(p_offset, disk) +
         ChsFields(last, disk) + texts::kRowEnd + std::string(LineEnd);
}

}  // namespace

std::string_view FsTypeName(std::int16_t code) {
  if (code < 0 || code >= static_cast<std::int16_t>(texts::kTypeNames.size())) return "";
  return texts::kTypeNames[static_cast<std::size_t>(code)];
}

void CheckDisklabel(std::span<const std::uint8_t> sector, std::int32_t lba, Findings& findings,
                    std::int32_t& labels_found) {
  const std::uint32_t magic = Load32(sector, disklabel::d_magic);
  if (magic != disklabel::kDiskMagic) {
    if (UnlistedLabelSieve::Passes(magic)) [[unlikely]] {
      SightUnlistedLabel(findings, sector, lba, magic);
    }
    return;
  }
  labels_found = Add32(labels_found, 1);
  findings.Label(lba, sector);
}

void PrintLabelBlock(Report& report, std::span<const std::uint8_t> sector, std::int32_t lba,
                     const DiskRecord& disk) {
  // The label lies in the slice's second sector: its slice begins one sector before.
  const std::int32_t slice = Sub32(lba, 1);
  const std::string_view type_name(
      reinterpret_cast<const char*>(sector.data()) + disklabel::d_typename,
      texts::kLabelName.width);
  ReportLine(report, CleanText(type_name) + FieldRight(slice, texts::kLabelLba.width) +
                         std::string(texts::kLabelBlanks.width, ' ') + ChsFields(slice, disk) +
                         std::string(LineEnd));

  for (std::size_t i = 0; i < disklabel::kPartitions; ++i) {
    const auto entry = sector.subspan(disklabel::Partition(i), disklabel::kPartitionBytes);
    if (LoadSigned32(entry, disklabel::p_size) == 0) continue;
    ReportLine(report, PartitionRow(entry, i + 1, slice, disk));
  }
  ReportLine(report, LineEnd);
}

}  // namespace zandrel
