// Superblock recognition and listing.
#include "search/superblock.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "disk/int32.h"
#include "disk/little_endian.h"
#include "disk/sector_reading.h"
#include "search/field_format.h"
#include "search/write_time.h"

namespace zandrel {
namespace {

// Where the magic lies in the superblock's third sector: byte 1372 of the superblock.
constexpr std::size_t kMagicInThirdSector = 348;
constexpr std::int32_t kFirstCandidate = 18;

// The UFS1 superblock fields that are listed, from the superblock's first byte.
constexpr std::size_t kSblkno = 8;    // fs_sblkno
constexpr std::size_t kTime = 32;     // fs_time
constexpr std::size_t kSize = 36;     // fs_size
constexpr std::size_t kBsize = 48;    // fs_bsize
constexpr std::size_t kSbsize = 104;  // fs_sbsize
constexpr std::size_t kFsmnt = 212;   // fs_fsmnt
constexpr std::size_t kMountShown = 60;

std::string LocationLine(std::string_view label, std::int32_t location, const DiskRecord& disk) {
  std::int32_t cylinder;
  std::int16_t head;
  std::int16_t sector;
  LbaToChs(location, disk, cylinder, head, sector);
  return std::string(label) + " " + FieldRight(location, 10) + std::string(6, ' ') +
         FieldRight(cylinder, 5) + FieldRight(head, 4) + FieldRight(sector, 3) +
         std::string(LineEnd);
}

std::string FieldLine(std::string_view label, std::int32_t value) {
  return std::string(label) + FieldRight(value, 10) + std::string(LineEnd);
}

std::string MountPoint(std::span<const std::uint8_t> superblock) {
  std::string mount = CleanText(std::string_view(
      reinterpret_cast<const char*>(superblock.data()) + kFsmnt, kMountShown));
  mount.erase(mount.find_last_not_of(' ') + 1);
  return mount;
}

}  // namespace

void CheckSuperblock(Report& report, DiskAccess& io, const DiskRecord& disk,
                     PreviousSuperblock& previous, std::span<const std::uint8_t> sector,
                     std::int32_t lba) {
  if (Load32(sector, kMagicInThirdSector) != kSuperblockMagic || lba < kFirstCandidate) return;

  std::array<std::uint8_t, kSuperblockBytes> superblock;
  superblock.fill(' ');
  if (!ReadSectors(io, superblock, disk, lba - 2, 3)) return;

  // Where the file system starts when this is its superblock, 16 sectors in.
  const std::int32_t location = lba - kFirstCandidate;
  if (std::ranges::equal(superblock, previous.bytes)) {
    ReportLine(report, LocationLine("Location of similar minus 16:", location, disk));
    ReportLine(report, LineEnd);
    return;
  }
  previous.bytes.assign(superblock.begin(), superblock.end());

  const std::int32_t sbsize = LoadSigned32(superblock, kSbsize);
  if (sbsize <= 0 || sbsize >= 32768) return;

  const std::int32_t size = LoadSigned32(superblock, kSize);
  ReportLine(report, LocationLine("Superblock location minus 16:", location, disk));
  if (size > 0 && size < 1000000000) {
    ReportLine(report, FieldLine("size * 2                              ", Mul32(size, 2)));
  }
  ReportLine(report, FieldLine("size:   number of blocks in fs        ", size));
  ReportLine(report, FieldLine("bsize:  size of basic blocks in fs    ",
                               LoadSigned32(superblock, kBsize)));
  ReportLine(report, FieldLine("sblkno: addr of super-block in filesys",
                               LoadSigned32(superblock, kSblkno)));
  ReportLine(report, FieldLine("sbsize: actual size of super block    ", sbsize));
  ReportLine(report, "mount: " + MountPoint(superblock) + std::string(LineEnd));
  ReportLine(report, "write time: " + WriteTimeText(LoadSigned32(superblock, kTime)) +
                         std::string(LineEnd));
  ReportLine(report, LineEnd);
}

}  // namespace zandrel
