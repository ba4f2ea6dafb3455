// Building blocks for the project's disk images, and the sample disk.
#include "tools/image/disk_image_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

#include "base/little_endian.h"
#include "hw/bios_disk.h"
#include "hw/disk_geometry.h"
#include "hw/disklabel.h"
#include "hw/mbr.h"
#include "hw/scan_end.h"
#include "hw/ufs_superblock.h"
#include "machine/emulated/geometry/qemu_geometry.h"

// SAMPLE_LAYOUT (tools/image/SAMPLE.md has the same with every field and the 1 GiB and 4 GiB
// figures). For a disk of N sectors (default 131072 = 64 MiB), with
//   fpg = (N / 64) rounded down to a multiple of 8 fragments, and g = 4 x fpg sectors
// (one cylinder group of 2048-byte fragments; 2048 fragments = 8192 sectors for 64 MiB):
//
//   LBA 0      MBR: entry 1 active, type A5h, LBA 63, N - 63 sectors; entries 2-4 empty
//   LBA 64     disklabel, typename "ZANDREL IMAGE", packname "SAMPLE", 8 partitions:
//                a  offset 63          size 4g           4.2BSD (7), fsize 2048, frag 8
//                b  offset 63 + 4g     size 2g           swap (1)
//                c  offset 63          size N - 63       unused (0)
//                d  size 0
//                e  offset 63 + 6g     size N - 63 - 6g  4.2BSD (7), fsize 2048, frag 8
//   file systems in a and e: bsize 16384, fsize 2048, fs_sblkno 8, fs_sbsize 2048;
//     primary superblock 16 sectors into the partition, mount "/" (a) or "/usr" (e), write
//     time kSampleWriteTimeA/E; a backup at (fpg x cg + 8) x 4 sectors into the partition for
//     every cylinder group cg, all alike: no mount point, fs_time kSampleNewfsTimeA/E.
//   a's file system: 4 groups, filling a. e's: min(e's size / 4, 10 x fpg) fragments, 10 groups
//     (the last 16 fragments short when N is a multiple of 512), fewer while its last backup
//     would reach FirstUnscannedLba(N), which happens only below 63504 sectors.
//
// For N = 131072 (fpg 2048, g 8192):
//   a: 63 + 32768 = 32831 end; fs_size 8192, ncg 4;  superblocks at 79 (primary),
//      95, 8287, 16479, 24671 (backups, cg 0-3)
//   b: 32831, 16384 sectors
//   e: 49215, 81857 sectors; fs_size 20464, ncg 10; superblocks at 49231 (primary),
//      49247 + 8192 x cg for cg 0-9: 49247, 57439, ..., 122975
//   the last superblock sector of all is 122977, below FirstUnscannedLba = 128040.
//   MBR entry 1: 80 01 01 00 A5 00 20 82 3F 00 00 00 C1 FF 01 00 (CHS 0/1/1 to 130/0/32), 55 AA.
//   label: d_type 5, d_subtype 0, d_secsize 512, d_nsectors 63, d_ntracks 16, d_ncylinders 130,
//     d_secpercyl 1008, d_secperunit 131072, d_npartitions 8, d_bbsize 8192, d_sbsize 0,
//     d_checksum 5F46h; entries a 32768@63, b 16384@32831, c 131009@63, e 81857@49215, p_cpg 0.
//   superblocks (a / e): fs_sblkno 8, fs_cblkno 16, fs_iblkno 24, fs_dblkno 56, fs_size
//     8192 / 20464, fs_dsize 7991 / 19975, fs_ncg 4 / 10, fs_bsize 16384, fs_fsize 2048, fs_frag 8,
//     fs_fpg 2048 (at 188), fs_sbsize 2048, fs_ipg 512 (184), fs_old_cgmask FFFFFFFFh (28),
//     fs_minfree 8 (60), fs_bmask FFFFC000h (72), fs_fmask FFFFF800h (76), fs_bshift 14 (80),
//     fs_fshift 11 (84), fs_fragshift 3 (96), fs_fsbtodb 2 (100), fs_nindir 4096 (116),
//     fs_inopb 128 (120), fs_old_nspf 4 (124), fs_old_csaddr 56 (152), fs_cssize 2048 (156),
//     fs_cgsize 16384 (160), fs_magic 00011954h (1372); fs_time 1791970200 / 1791971100 in the
//     primaries, 1791968400 / 1791968430 in the backups; fs_fsmnt "/" / "/usr" in the primaries,
//     empty in the backups.
// Everything else reads as zero, or, with a random seed, as the generator's bytes.

namespace zandrel::image {
namespace {

// UFS1 constants.
constexpr std::int64_t kSuperblockArea = 8192;           // space reserved for one superblock
constexpr std::int32_t kFsSbsizeValue = 2048;
constexpr std::int64_t kInodeSize = 128;
constexpr std::int64_t kBytesPerInode = 8192;  // inode density
constexpr std::int64_t kCsumSize = 16;         // per-group summary entry
constexpr std::int32_t kMinfree = 8;

// Sample layout.
constexpr std::uint32_t kSliceStart = 63;
constexpr std::uint8_t kMbrTypeFreeBsd = 0xA5;
constexpr std::uint16_t kLabelTypeEsdi = 5;
constexpr std::int32_t kSampleBsize = 16384;
constexpr std::int32_t kSampleFsize = 2048;
constexpr std::int32_t kSampleFrag = kSampleBsize / kSampleFsize;
constexpr std::uint64_t kSectorsPerFragment = kSampleFsize / kSectorSize;
constexpr std::uint32_t kSampleGroupsE = 10;

constexpr std::size_t kFillBlock = 1 << 20;

void PutName(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t size,
             const std::string& text) {
  std::copy_n(text.begin(), std::min(size, text.size()), bytes.begin() + offset);
}

std::int64_t HowMany(std::int64_t value, std::int64_t unit) { return (value + unit - 1) / unit; }
std::int64_t RoundUp(std::int64_t value, std::int64_t unit) { return HowMany(value, unit) * unit; }

bool IsPowerOfTwo(std::int64_t value) { return value > 0 && (value & (value - 1)) == 0; }

std::uint32_t Log2(std::int64_t power_of_two) {
  std::uint32_t shift = 0;
  while ((std::int64_t{1} << shift) < power_of_two) ++shift;
  return shift;
}

// The 64-bit generator behind random fills (splitmix64): fast, and the same bytes for a seed
// on every host.
std::uint64_t NextRandom(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Writes all of bytes at the file offset; false on any failure or a write that makes no progress.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t done = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(done));
    offset += static_cast<std::uint64_t>(done);
  }
  return true;
}

// Opens path for writing only when it is a regular file reached without a final symbolic link;
// never creates. Returns the descriptor or -1 with the reason in error.
int OpenRegular(const std::string& path, int extra_flags, ImageError& error) {
  // O_NONBLOCK keeps a FIFO from stalling the open before fstat can turn it away.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extra_flags, 0644);
  if (fd < 0) {
    error = (errno == EEXIST)                                       ? ImageError::kExists
            : (errno == ELOOP || errno == ENXIO || errno == EISDIR) ? ImageError::kNotRegular
                                                                    : ImageError::kOpenFailed;
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = ImageError::kNotRegular;
    return -1;
  }
  error = ImageError::kNone;
  return fd;
}

}  // namespace

ChsGeometry BiosGeometryFor(std::uint64_t total_sectors, std::span<const std::uint8_t> sector0) {
  if (sector0.empty()) return LbaTranslation(total_sectors);
  return BiosLogicalGeometry(GuessQemuGeometry(sector0, total_sectors), total_sectors);
}

std::uint64_t FirstUnscannedLba(std::uint64_t total_sectors,
                                std::span<const std::uint8_t> sector0) {
  const ChsGeometry geometry = BiosGeometryFor(total_sectors, sector0);
  // The scan takes its cylinder count from the disk's full size, not from the 1024 cap.
  const std::uint64_t per_cylinder = std::uint64_t{geometry.heads} * geometry.sectors;
  const std::uint64_t geometry_sectors = total_sectors / per_cylinder * per_cylinder;
  constexpr auto kGuard = static_cast<std::uint64_t>(kScanEndGuard);
  return geometry_sectors > kGuard ? geometry_sectors - kGuard : 0;
}

std::array<std::uint8_t, 3> MbrChs(std::uint32_t lba, const ChsGeometry& geometry) {
  if (geometry.heads == 0 || geometry.sectors == 0) return {0, 0, 0};
  ChsAddress chs = ChsOfLba(lba, geometry.heads, geometry.sectors);
  if (lba / geometry.sectors / geometry.heads > 1023) chs = {1023, 254, 63};
  const bios::ChsRegisters packed =
      bios::PackChs(static_cast<std::uint32_t>(chs.cylinder), static_cast<std::uint32_t>(chs.head),
                    static_cast<std::uint32_t>(chs.sector));
  return {packed.dh, packed.cl, packed.ch};
}

Sector MakeMbr(std::span<const MbrEntry> entries, std::uint64_t total_sectors) {
  Sector sector{};
  const ChsGeometry geometry = BiosGeometryFor(total_sectors);
  for (std::size_t i = 0; i < std::min(entries.size(), mbr::kEntries); ++i) {
    const MbrEntry& entry = entries[i];
    const std::size_t at = mbr::kTable + i * mbr::kEntryBytes;
    sector[at + mbr::kBoot] = entry.boot ? 0x80 : 0x00;
    const std::uint32_t last = entry.start_lba + (entry.sectors == 0 ? 0 : entry.sectors - 1);
    const auto start_chs = MbrChs(entry.start_lba, geometry);
    const auto end_chs = MbrChs(last, geometry);
    std::copy(start_chs.begin(), start_chs.end(), sector.begin() + at + mbr::kStartChs);
    sector[at + mbr::kType] = entry.type;
    std::copy(end_chs.begin(), end_chs.end(), sector.begin() + at + mbr::kEndChs);
    Store32(sector, at + mbr::kStartLba, entry.start_lba);
    Store32(sector, at + mbr::kSectorCount, entry.sectors);
  }
  sector[mbr::kSignature] = mbr::kSignature0;
  sector[mbr::kSignature + 1] = mbr::kSignature1;
  return sector;
}

Sector MakeDisklabelSector(const Disklabel& label) {
  Sector sector{};
  Store32(sector, disklabel::d_magic, disklabel::kDiskMagic);
  Store16(sector, disklabel::d_type, label.d_type);
  Store16(sector, disklabel::d_subtype, label.d_subtype);
  PutName(sector, disklabel::d_typename, disklabel::kTextBytes, label.d_typename);
  PutName(sector, disklabel::d_packname, disklabel::kTextBytes, label.d_packname);
  Store32(sector, disklabel::d_secsize, label.d_secsize);
  Store32(sector, disklabel::d_nsectors, label.d_nsectors);
  Store32(sector, disklabel::d_ntracks, label.d_ntracks);
  Store32(sector, disklabel::d_ncylinders, label.d_ncylinders);
  Store32(sector, disklabel::d_secpercyl, label.d_secpercyl);
  Store32(sector, disklabel::d_secperunit, label.d_secperunit);
  Store32(sector, disklabel::d_magic2, disklabel::kDiskMagic);
  Store16(sector, disklabel::d_npartitions, label.d_npartitions);
  Store32(sector, disklabel::d_bbsize, label.d_bbsize);
  Store32(sector, disklabel::d_sbsize, label.d_sbsize);
  for (std::size_t i = 0; i < disklabel::kPartitions; ++i) {
    const Partition& part = label.partitions[i];
    const std::size_t at = disklabel::d_partitions + i * disklabel::kPartitionBytes;
    Store32(sector, at + disklabel::p_size, part.p_size);
    Store32(sector, at + disklabel::p_offset, part.p_offset);
    Store32(sector, at + disklabel::p_fsize, part.p_fsize);
    sector[at + disklabel::p_fstype] = part.p_fstype;
    sector[at + disklabel::p_frag] = part.p_frag;
    Store16(sector, at + disklabel::p_cpg, part.p_cpg);
  }
  const std::size_t covered =
      disklabel::d_partitions +
      std::min<std::size_t>(label.d_npartitions, disklabel::kPartitions) * disklabel::kPartitionBytes;
  std::uint16_t checksum = 0;  // taken while the checksum field is still zero
  for (std::size_t at = 0; at < covered; at += 2) {
    checksum ^= Load16(sector, at);
  }
  Store16(sector, disklabel::d_checksum, checksum);
  return sector;
}

Sector MakeRawLabelSector(std::span<const std::uint8_t> after_magic) {
  Sector sector{};
  Store32(sector, disklabel::d_magic, disklabel::kDiskMagic);
  std::copy_n(after_magic.begin(), std::min(after_magic.size(), kSectorSize - 4),
              sector.begin() + 4);
  return sector;
}

SuperblockBytes MakeSuperblock(const Superblock& superblock) {
  SuperblockBytes bytes{};
  const auto put = [&bytes](std::size_t offset, std::int32_t value) {
    Store32(bytes, offset, static_cast<std::uint32_t>(value));
  };
  put(ufs::fs_sblkno, superblock.fs_sblkno);
  put(ufs::fs_cblkno, superblock.fs_cblkno);
  put(ufs::fs_iblkno, superblock.fs_iblkno);
  put(ufs::fs_dblkno, superblock.fs_dblkno);
  put(ufs::fs_time, superblock.fs_time);
  put(ufs::fs_size, superblock.fs_size);
  put(ufs::fs_dsize, superblock.fs_dsize);
  put(ufs::fs_ncg, superblock.fs_ncg);
  put(ufs::fs_bsize, superblock.fs_bsize);
  put(ufs::fs_fsize, superblock.fs_fsize);
  put(ufs::fs_frag, superblock.fs_frag);
  put(ufs::fs_fpg, superblock.fs_fpg);
  put(ufs::fs_sbsize, superblock.fs_sbsize);
  PutName(bytes, ufs::fs_fsmnt, ufs::kFsmntBytes, superblock.fs_fsmnt);
  Store32(bytes, ufs::fs_magic, superblock.magic);
  for (const auto& [offset, value] : superblock.extra) {
    if (offset <= ufs::kSuperblockBytes - 4) Store32(bytes, offset, value);
  }
  return bytes;
}

namespace {

// The numbers a UFS1 file system derives from its partition and sizes: fragments unless said
// otherwise.
struct UfsNumbers {
  std::int32_t bsize = 0;  // bytes
  std::int32_t fsize = 0;  // bytes
  std::int32_t fpg = 0;
  std::int64_t frag = 0;  // fragments per block
  std::int64_t sectors_per_frag = 0;
  std::int64_t sblkno = 0;
  std::int64_t cblkno = 0;
  std::int64_t iblkno = 0;
  std::int64_t dblkno = 0;
  std::int64_t inopb = 0;   // inodes per block
  std::int64_t ipg = 0;     // inodes per group
  std::int64_t size = 0;
  std::int64_t ncg = 0;
  std::int64_t cssize = 0;  // bytes
};

// The numbers of a file system filling `partition_sectors`, or nullopt when the sizes or the
// partition make none (MakeUfsLayout's conditions).
std::optional<UfsNumbers> UfsNumbersFor(std::uint64_t partition_sectors, std::int32_t bsize,
                                        std::int32_t fsize, std::int32_t fpg) {
  if (!IsPowerOfTwo(fsize) || fsize < static_cast<std::int32_t>(kSectorSize) ||
      !IsPowerOfTwo(bsize) || bsize < fsize || bsize / fsize > 8) {
    return std::nullopt;
  }
  UfsNumbers n{.bsize = bsize, .fsize = fsize, .fpg = fpg, .frag = bsize / fsize};
  if (fpg <= 0 || fpg % n.frag != 0) return std::nullopt;
  n.sectors_per_frag = fsize / static_cast<std::int64_t>(kSectorSize);

  n.sblkno = RoundUp(HowMany(2 * kSuperblockArea, fsize), n.frag);
  n.cblkno = n.sblkno + RoundUp(HowMany(kSuperblockArea, fsize), n.frag);
  n.iblkno = n.cblkno + n.frag;
  n.inopb = bsize / kInodeSize;
  n.ipg = std::max(n.inopb, RoundUp(std::int64_t{fpg} * fsize / kBytesPerInode, n.inopb));
  n.dblkno = n.iblkno + n.ipg / (fsize / kInodeSize);
  const std::int64_t group_minimum = n.dblkno + n.frag;  // a group must hold its inodes and a block

  n.size = static_cast<std::int64_t>(std::min<std::uint64_t>(
      partition_sectors / n.sectors_per_frag, std::numeric_limits<std::int32_t>::max()));
  if (n.size < group_minimum || n.dblkno >= fpg) return std::nullopt;
  // A last group too small for its own inodes and one block is left out, as newfs does.
  if (n.size % fpg != 0 && n.size % fpg < group_minimum) n.size -= n.size % fpg;
  n.ncg = HowMany(n.size, fpg);
  n.cssize = RoundUp(n.ncg * kCsumSize, fsize);
  return n;
}

// The superblock of a file system of numbers `n`.
Superblock UfsSuperblock(const UfsNumbers& n) {
  Superblock sb;
  sb.fs_sblkno = static_cast<std::int32_t>(n.sblkno);
  sb.fs_cblkno = static_cast<std::int32_t>(n.cblkno);
  sb.fs_iblkno = static_cast<std::int32_t>(n.iblkno);
  sb.fs_dblkno = static_cast<std::int32_t>(n.dblkno);
  sb.fs_size = static_cast<std::int32_t>(n.size);
  sb.fs_dsize = static_cast<std::int32_t>(n.size - n.sblkno - n.ncg * (n.dblkno - n.sblkno) -
                                          n.cssize / n.fsize);
  sb.fs_ncg = static_cast<std::int32_t>(n.ncg);
  sb.fs_bsize = n.bsize;
  sb.fs_fsize = n.fsize;
  sb.fs_frag = static_cast<std::int32_t>(n.frag);
  sb.fs_fpg = n.fpg;
  sb.fs_sbsize = kFsSbsizeValue;
  sb.extra = {
      {ufs::fs_cgmask, 0xFFFFFFFFu},  // no rotational offset: each group's copy sits at its base
      {ufs::fs_minfree, static_cast<std::uint32_t>(kMinfree)},
      {ufs::fs_bmask, ~static_cast<std::uint32_t>(n.bsize - 1)},
      {ufs::fs_fmask, ~static_cast<std::uint32_t>(n.fsize - 1)},
      {ufs::fs_bshift, Log2(n.bsize)},
      {ufs::fs_fshift, Log2(n.fsize)},
      {ufs::fs_fragshift, Log2(n.frag)},
      {ufs::fs_fsbtodb, Log2(n.sectors_per_frag)},
      {ufs::fs_nindir, static_cast<std::uint32_t>(n.bsize / 4)},
      {ufs::fs_inopb, static_cast<std::uint32_t>(n.inopb)},
      {ufs::fs_nspf, static_cast<std::uint32_t>(n.sectors_per_frag)},
      {ufs::fs_csaddr, static_cast<std::uint32_t>(n.dblkno)},
      {ufs::fs_cssize, static_cast<std::uint32_t>(n.cssize)},
      {ufs::fs_cgsize, static_cast<std::uint32_t>(n.bsize)},
      {ufs::fs_ipg, static_cast<std::uint32_t>(n.ipg)},
  };
  return sb;
}

}  // namespace

UfsLayout MakeUfsLayout(std::uint64_t partition_offset, std::uint64_t partition_sectors,
                        std::int32_t bsize, std::int32_t fsize, std::int32_t fpg) {
  UfsLayout layout;
  const std::optional<UfsNumbers> n = UfsNumbersFor(partition_sectors, bsize, fsize, fpg);
  if (!n) return layout;
  layout.superblock = UfsSuperblock(*n);
  layout.primary_lba = partition_offset + ufs::kPrimarySectors;
  for (std::int64_t cg = 0; cg < n->ncg; ++cg) {
    const std::uint64_t fragment = static_cast<std::uint64_t>(fpg * cg + n->sblkno);
    layout.backups.push_back(partition_offset +
                             fragment * static_cast<std::uint64_t>(n->sectors_per_frag));
  }
  layout.valid = true;
  return layout;
}

const char* ImageErrorText(ImageError error) {
  switch (error) {
    case ImageError::kNone:
      return "no error";
    case ImageError::kExists:
      return "file exists (use --force to replace it)";
    case ImageError::kNotRegular:
      return "not a regular file";
    case ImageError::kOpenFailed:
      return "cannot open the file";
    case ImageError::kSizeFailed:
      return "cannot set the file's size";
    case ImageError::kWriteFailed:
      return "write failed";
    case ImageError::kOutOfRange:
      return "outside the image";
    case ImageError::kNotOpen:
      return "no image open";
    case ImageError::kBadLayout:
      return "size not supported";
  }
  return "unknown error";
}

ImageWriter::~ImageWriter() { Close(); }

ImageWriter::ImageWriter(ImageWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), sectors_(std::exchange(other.sectors_, 0)) {}

ImageWriter& ImageWriter::operator=(ImageWriter&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    sectors_ = std::exchange(other.sectors_, 0);
  }
  return *this;
}

void ImageWriter::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  sectors_ = 0;
}

ImageError ImageWriter::Create(const std::string& path, std::uint64_t sectors,
                               const CreateOptions& options) {
  Close();
  constexpr std::uint64_t kMaxSectors = std::numeric_limits<off_t>::max() / kSectorSize;
  if (sectors > kMaxSectors) return ImageError::kSizeFailed;
  struct stat info {};
  int extra_flags = O_CREAT | O_EXCL;
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return ImageError::kNotRegular;
    if (!options.overwrite) return ImageError::kExists;
    extra_flags = 0;
  } else if (errno != ENOENT) {
    return ImageError::kOpenFailed;
  }
  ImageError error = ImageError::kNone;
  const int fd = OpenRegular(path, extra_flags, error);
  if (fd < 0) return error;
  fd_ = fd;
  // Emptying first drops the old content, so the new image is sparse wherever it is not written.
  if (::ftruncate(fd_, 0) != 0 ||
      ::ftruncate(fd_, static_cast<off_t>(sectors * kSectorSize)) != 0) {
    Close();
    return ImageError::kSizeFailed;
  }
  sectors_ = sectors;
  if (options.random_seed != 0) {
    error = FillRandom(options.random_seed);
    if (error != ImageError::kNone) Close();
  }
  return error;
}

ImageError ImageWriter::OpenExisting(const std::string& path) {
  Close();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return ImageError::kOpenFailed;
  if (!S_ISREG(info.st_mode)) return ImageError::kNotRegular;
  ImageError error = ImageError::kNone;
  const int fd = OpenRegular(path, 0, error);
  if (fd < 0) return error;
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return ImageError::kOpenFailed;
  }
  fd_ = fd;
  sectors_ = static_cast<std::uint64_t>(info.st_size) / kSectorSize;
  return ImageError::kNone;
}

ImageError ImageWriter::Write(std::uint64_t lba, std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return ImageError::kNotOpen;
  if (lba > sectors_ || bytes.size() > (sectors_ - lba) * kSectorSize)
    return ImageError::kOutOfRange;
  return WriteAll(fd_, bytes, lba * kSectorSize) ? ImageError::kNone : ImageError::kWriteFailed;
}

ImageError ImageWriter::FillRandom(std::uint64_t seed) {
  std::vector<std::uint8_t> block(kFillBlock);
  std::uint64_t state = seed;
  const std::uint64_t total = sectors_ * kSectorSize;
  for (std::uint64_t offset = 0; offset < total; offset += block.size()) {
    for (std::size_t at = 0; at < block.size(); at += 8) Store64(block, at, NextRandom(state));
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), total - offset));
    if (!WriteAll(fd_, std::span(block).first(length), offset)) return ImageError::kWriteFailed;
  }
  return ImageError::kNone;
}

namespace {

// Where the sample's partitions lie, in sectors: a, b and e one after the other from the
// slice's start, e to the end of the disk.
struct SamplePartitions {
  std::uint32_t a_offset = kSliceStart;
  std::uint32_t a_size = 0;
  std::uint32_t b_offset = 0;
  std::uint32_t b_size = 0;
  std::uint32_t e_offset = 0;
  std::uint32_t e_size = 0;
};

SamplePartitions SamplePartitionsFor(std::uint32_t n, std::uint32_t group) {
  SamplePartitions p;
  p.a_size = 4 * group;
  p.b_offset = p.a_offset + p.a_size;
  p.b_size = 2 * group;
  p.e_offset = p.b_offset + p.b_size;
  p.e_size = n - p.e_offset;
  return p;
}

// The sample's disklabel over a disk of `n` sectors: partitions a, b, c, e; d empty.
Disklabel SampleLabel(std::uint32_t n, const SamplePartitions& p) {
  const ChsGeometry geometry = BiosGeometryFor(n);
  Disklabel label;
  label.d_type = kLabelTypeEsdi;
  label.d_typename = "ZANDREL IMAGE";
  label.d_packname = "SAMPLE";
  label.d_secsize = kSectorSize;
  label.d_nsectors = geometry.sectors;
  label.d_ntracks = geometry.heads;
  label.d_secpercyl = geometry.heads * geometry.sectors;
  label.d_ncylinders = n / label.d_secpercyl;
  label.d_secperunit = n;
  label.d_npartitions = disklabel::kPartitions;
  label.d_bbsize = 8192;
  label.d_sbsize = 0;

  const auto ffs = [](std::uint32_t offset, std::uint32_t size) {
    return Partition{.p_size = size,
                     .p_offset = offset,
                     .p_fsize = kSampleFsize,
                     .p_fstype = disklabel::kFsBsdFfs,
                     .p_frag = kSampleFrag,
                     .p_cpg = 0};
  };
  label.partitions[0] = ffs(p.a_offset, p.a_size);
  label.partitions[1] =
      Partition{.p_size = p.b_size, .p_offset = p.b_offset, .p_fstype = disklabel::kFsSwap};
  label.partitions[2] =
      Partition{.p_size = n - kSliceStart, .p_offset = kSliceStart, .p_fstype = disklabel::kFsUnused};
  label.partitions[4] = ffs(p.e_offset, p.e_size);
  return label;
}

// e's file system: ten groups, the last of them a few fragments short when the disk size is
// a multiple of 512 sectors (the tail of the partition beyond them stays out of the file
// system); fewer while its last superblock copy would not lie whole before `limit`, since a
// reader scanning the disk must meet every copy.
UfsLayout SampleFileSystemE(const SamplePartitions& p, std::uint32_t group, std::int32_t fpg,
                            std::uint64_t limit) {
  const std::uint32_t e_fs_sectors = std::min(p.e_size, kSampleGroupsE * group);
  UfsLayout fs = MakeUfsLayout(p.e_offset, e_fs_sectors, kSampleBsize, kSampleFsize, fpg);
  while (fs.valid && fs.backups.back() + 3 > limit) {
    const std::uint64_t groups = fs.backups.size() - 1;
    fs = MakeUfsLayout(p.e_offset, groups * group, kSampleBsize, kSampleFsize, fpg);
  }
  return fs;
}

}  // namespace

SampleLayout PlanSample(std::uint64_t total_sectors) {
  SampleLayout plan;
  if (total_sectors < kSampleMinSectors || total_sectors > kSampleMaxSectors) return plan;
  const std::uint32_t n = static_cast<std::uint32_t>(total_sectors);
  const std::int32_t fpg = static_cast<std::int32_t>(n / 64 / kSampleFrag * kSampleFrag);
  const std::uint32_t group = static_cast<std::uint32_t>(fpg) * kSectorsPerFragment;
  const SamplePartitions partitions = SamplePartitionsFor(n, group);

  plan.total_sectors = total_sectors;
  plan.slice = {
      .boot = true, .type = kMbrTypeFreeBsd, .start_lba = kSliceStart, .sectors = n - kSliceStart};
  plan.label_lba = kSliceStart + 1;
  plan.label = SampleLabel(n, partitions);

  const std::uint64_t limit = FirstUnscannedLba(total_sectors, MakeMbr(std::span(&plan.slice, 1), total_sectors));
  plan.fs_a =
      MakeUfsLayout(partitions.a_offset, partitions.a_size, kSampleBsize, kSampleFsize, fpg);
  plan.fs_e = SampleFileSystemE(partitions, group, fpg, limit);
  if (!plan.fs_a.valid || !plan.fs_e.valid || plan.fs_a.backups.back() + 3 > limit) return plan;
  plan.fs_a.superblock.fs_time = kSampleNewfsTimeA;
  plan.fs_e.superblock.fs_time = kSampleNewfsTimeE;
  plan.valid = true;
  return plan;
}

ImageError WriteSampleImage(const std::string& path, const SampleOptions& options) {
  const SampleLayout plan = PlanSample(options.total_sectors);
  if (!plan.valid) return ImageError::kBadLayout;
  ImageWriter writer;
  ImageError error =
      writer.Create(path, plan.total_sectors,
                    {.random_seed = options.random_seed, .overwrite = options.overwrite});
  if (error != ImageError::kNone) return error;

  const Sector mbr = MakeMbr(std::span(&plan.slice, 1), plan.total_sectors);
  if ((error = writer.Write(0, mbr)) != ImageError::kNone) return error;
  if ((error = writer.Write(plan.label_lba, MakeDisklabelSector(plan.label))) !=
      ImageError::kNone) {
    return error;
  }
  const auto write_fs = [&writer](const UfsLayout& fs, std::int32_t write_time, const char* mount) {
    const SuperblockBytes backup = MakeSuperblock(fs.superblock);
    for (const std::uint64_t lba : fs.backups) {
      const ImageError result = writer.Write(lba, backup);
      if (result != ImageError::kNone) return result;
    }
    Superblock primary = fs.superblock;
    primary.fs_time = write_time;
    primary.fs_fsmnt = mount;
    return writer.Write(fs.primary_lba, MakeSuperblock(primary));
  };
  if ((error = write_fs(plan.fs_a, kSampleWriteTimeA, "/")) != ImageError::kNone) return error;
  return write_fs(plan.fs_e, kSampleWriteTimeE, "/usr");
}

}  // namespace zandrel::image
