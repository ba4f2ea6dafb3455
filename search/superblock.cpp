// Superblock recognition and listing.
#include "search/superblock.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "base/int32.h"
#include "base/little_endian.h"
#include "disk/sector_reading.h"
#include "hw/ufs_superblock.h"
#include "report/display_chs.h"
#include "report/field_format.h"
#include "report_texts/columns.h"
#include "search/unlisted.h"
#include "search/write_time.h"

namespace zandrel {
namespace {

// Where the magic lies in the superblock's third sector.
constexpr std::size_t kMagicInThirdSector = ufs::fs_magic - 2 * kSectorSize;
// The third sector of a primary superblock at the start of the disk.
constexpr std::int32_t kFirstCandidate = static_cast<std::int32_t>(ufs::kPrimarySectors) + 2;
namespace texts = report_texts;

std::string LocationLine(std::string_view label, std::int32_t location, const DiskRecord& disk) {
  const ChsAddress chs = LbaToChs(location, disk);
  return std::string(label) + FieldRight(location, texts::kLocation.width) +
         std::string(texts::kLocationBlanks.width, ' ') +
         FieldRight(chs.cylinder, texts::kCylinderWidth) + FieldRight(chs.head, texts::kHeadWidth) +
         FieldRight(chs.sector, texts::kSectorWidth) + std::string(LineEnd);
}

std::string FieldLine(std::string_view label, std::int32_t value) {
  return std::string(label) + FieldRight(value, texts::kFieldValue.width) + std::string(LineEnd);
}

}  // namespace

std::string MountPoint(std::span<const std::uint8_t> superblock) {
  std::string mount = CleanText(std::string_view(
      reinterpret_cast<const char*>(superblock.data()) + ufs::fs_fsmnt, texts::kMountShown));
  mount.erase(mount.find_last_not_of(' ') + 1);
  return mount;
}

void PrintSuperblockBlock(Report& report, std::span<const std::uint8_t> superblock,
                          std::int32_t location, const DiskRecord& disk) {
  const std::int32_t size = LoadSigned32(superblock, ufs::fs_size);
  ReportLine(report, LocationLine(texts::kSuperblockLocation, location, disk));
  // Doubled only where the double fits 32 bits with room to spare; below 1, no real size.
  if (size > 0 && size < 1000000000) {
    ReportLine(report, FieldLine(texts::kSizeTimes2Label, Mul32(size, 2)));
  }
  ReportLine(report, FieldLine(texts::kSizeLabel, size));
  ReportLine(report, FieldLine(texts::kBsizeLabel, LoadSigned32(superblock, ufs::fs_bsize)));
  ReportLine(report, FieldLine(texts::kSblknoLabel, LoadSigned32(superblock, ufs::fs_sblkno)));
  ReportLine(report, FieldLine(texts::kSbsizeLabel, LoadSigned32(superblock, ufs::fs_sbsize)));
  ReportLine(report, texts::kMountStart + MountPoint(superblock) + std::string(LineEnd));
  ReportLine(report, texts::kWriteTimeStart +
                         WriteTimeText(LoadSigned32(superblock, ufs::fs_time)) +
                         std::string(LineEnd));
  ReportLine(report, LineEnd);
}

void PrintCopyLine(Report& report, std::int32_t location, const DiskRecord& disk) {
  ReportLine(report, LocationLine(texts::kCopyLocation, location, disk));
  ReportLine(report, LineEnd);
}

DiskResult CheckSuperblock(DiskAccess& io, const DiskRecord& disk, PreviousSuperblock& previous,
                           std::span<const std::uint8_t> sector, std::int32_t lba,
                           Findings& findings) {
  const std::uint32_t magic = Load32(sector, kMagicInThirdSector);
  if (magic != ufs::kFsMagic || lba < kFirstCandidate) {
    if (UnlistedSuperblockSieve::Passes(magic)) [[unlikely]] {
      SightUnlistedSuperblock(findings, io, disk, magic, lba);
    }
    return DiskResult::kDone;
  }
  std::array<std::uint8_t, ufs::kSuperblockBytes> superblock{};
  SuperblockSighting sighting;
  sighting.Sector = lba - 2;
  // Straight from the disk, past the read-ahead cache: a candidate is rare, one request reads
  // the three sectors into one buffer, and the cache stays as the scan left it.
  const DiskResult read = ReadSectors(io, superblock, sighting.Sector, 3, disk);
  if (read == DiskResult::kTimedOut) return read;
  if (read == DiskResult::kDone) {
    sighting.Bytes = superblock;
    if (std::ranges::equal(superblock, previous.bytes)) {
      sighting.Shown = SuperblockShown::kCopyLine;
    } else {
      previous.bytes.assign(superblock.begin(), superblock.end());
      const std::int32_t sbsize = LoadSigned32(superblock, ufs::fs_sbsize);
      if (sbsize > 0 && sbsize < 32768) sighting.Shown = SuperblockShown::kBlock;
    }
  }
  findings.Superblock(sighting);
  return read;
}

}  // namespace zandrel
