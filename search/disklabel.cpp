// Disklabel recognition and listing.
#include "search/disklabel.h"

#include <string>

#include "disk/int32.h"
#include "disk/little_endian.h"
#include "disk/sector_reading.h"
#include "search/field_format.h"

namespace zandrel {
namespace {

// The BSD disklabel as it lies at the start of a sector (only what is listed is read).
constexpr std::size_t kMagic = 0;           // d_magic
constexpr std::size_t kTypeName = 8;        // d_typename, 16 bytes
constexpr std::size_t kTypeNameShown = 13;
constexpr std::size_t kPartitions = 148;    // d_partitions: 8 entries of 16 bytes
constexpr std::size_t kPartitionSize = 16;
constexpr std::size_t kPartitionCount = 8;
constexpr std::size_t kSize = 0;            // p_size
constexpr std::size_t kOffset = 4;          // p_offset
constexpr std::size_t kFsType = 12;         // p_fstype

std::string ChsFields(std::int32_t lba, const DiskRecord& disk) {
  std::int32_t cylinder;
  std::int16_t head;
  std::int16_t sector;
  LbaToChs(lba, disk, cylinder, head, sector);
  return FieldRight(cylinder, 5) + FieldRight(head, 4) + FieldRight(sector, 3);
}

std::string HexByte(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace

std::string_view FsTypeName(std::int16_t code) {
  static constexpr std::array<std::string_view, 16> kNames = {
      "UNUSED", "SWAP", "V6", "V7", "SYSV", "V71K", "V8", "BSDFFS",
      "", "BSDLFS", "OTHER", "HPFS", "ISO9660", "BOOT", "ADOS", "HFS"};
  if (code < 0 || code >= static_cast<std::int16_t>(kNames.size())) return "";
  return kNames[static_cast<std::size_t>(code)];
}

void CheckDisklabel(Report& report, std::span<const std::uint8_t> sector, std::int32_t lba,
                    const DiskRecord& disk, std::int32_t& labels_found) {
  if (Load32(sector, kMagic) != kDiskMagic) return;
  labels_found = Add32(labels_found, 1);

  // The label lies in the slice's second sector: its slice begins one sector before.
  const std::int32_t slice = Sub32(lba, 1);
  const std::string_view type_name(reinterpret_cast<const char*>(sector.data()) + kTypeName,
                                   kTypeNameShown);
  ReportLine(report, CleanText(type_name) + FieldRight(slice, 9) + std::string(24, ' ') +
                         ChsFields(slice, disk) + std::string(LineEnd));

  for (std::size_t i = 0; i < kPartitionCount; ++i) {
    const std::size_t entry = kPartitions + i * kPartitionSize;
    const std::int32_t p_size = LoadSigned32(sector, entry + kSize);
    if (p_size == 0) continue;
    const std::int32_t p_offset = LoadSigned32(sector, entry + kOffset);
    const std::uint8_t p_fstype = sector[entry + kFsType];
    std::string type(FsTypeName(p_fstype));
    type.resize(8, ' ');
    const std::int32_t last = Sub32(Add32(p_offset, p_size), 1);
    ReportLine(report, std::to_string(i + 1) + " " + HexByte(p_fstype) + " " + type +
                           FieldRight(p_offset, 9) + FieldRight(Sub32(p_offset, slice), 9) +
                           FieldRight(p_size, 9) + FieldRight(p_size / 2 / 1024, 6) +
                           ChsFields(p_offset, disk) + ChsFields(last, disk) + "  " +
                           std::string(LineEnd));
  }
  ReportLine(report, LineEnd);
}

}  // namespace zandrel
