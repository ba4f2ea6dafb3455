// Building blocks for the project's disk images: MBR, BSD disklabel, FFS superblocks, image files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hw/disk_geometry.h"
#include "hw/disklabel.h"
#include "hw/sector.h"
#include "hw/ufs_superblock.h"

namespace zandrel::image {

using Sector = std::array<std::uint8_t, kSectorSize>;

// --- BIOS geometry --------------------------------------------------------------------------

// The logical geometry the emulated BIOS gives a disk of a given number of sectors whose first
// sector is `sector0` (QEMU's guess from its partition table, SeaBIOS's translation; see
// machine/emulated/geometry). Without a first sector: the geometry of a disk that gives no
// guess, its LBA translation (63 sectors per track, heads 16/32/64/128/255, at most 1024
// cylinders); the CHS fields of MakeMbr are written in it.
ChsGeometry BiosGeometryFor(std::uint64_t total_sectors,
                             std::span<const std::uint8_t> sector0 = {});

// The first LBA that a whole-disk scan of a BIOS disk of total_sectors (first sector
// `sector0`) never reads: the scan stops 3000 sectors before the end of (total / (heads x 63))
// whole cylinders. Structures meant to be found must lie entirely below it. 0 for disks too
// small to be scanned at all.
std::uint64_t FirstUnscannedLba(std::uint64_t total_sectors,
                                std::span<const std::uint8_t> sector0 = {});

// --- MBR ------------------------------------------------------------------------------------

struct MbrEntry {
  bool boot = false;            // boot flag 80h when set, 00h otherwise
  std::uint8_t type = 0;        // partition type byte (A5h: FreeBSD)
  std::uint32_t start_lba = 0;  // first sector
  std::uint32_t sectors = 0;    // number of sectors
};

// The three CHS bytes of an MBR entry for an LBA under a geometry (head; sector with cylinder
// bits 8-9 in bits 6-7; cylinder bits 0-7). A cylinder above 1023 gives the cap 1023/254/63;
// a geometry without heads or sectors gives zeros.
std::array<std::uint8_t, 3> MbrChs(std::uint32_t lba, const ChsGeometry& geometry);

// A master boot record: zero boot code, up to four entries at 446 (entries past the fourth are
// ignored), CHS fields from BiosGeometryFor(total_sectors), and 55h AAh at 510.
Sector MakeMbr(std::span<const MbrEntry> entries, std::uint64_t total_sectors);

// --- BSD disklabel --------------------------------------------------------------------------


struct Partition {
  std::uint32_t p_size = 0;    // sectors; 0 marks an unused entry
  std::uint32_t p_offset = 0;  // first sector, counted from the start of the disk
  std::uint32_t p_fsize = 0;   // fragment size in bytes
  std::uint8_t p_fstype = 0;   // disklabel::kFs... code
  std::uint8_t p_frag = 0;     // fragments per block
  std::uint16_t p_cpg = 0;     // cylinders per group
};

struct Disklabel {
  std::uint16_t d_type = 0;
  std::uint16_t d_subtype = 0;
  std::string d_typename;  // stored in 16 bytes: cut at 16, NUL-padded
  std::string d_packname;  // likewise
  std::uint32_t d_secsize = 512;
  std::uint32_t d_nsectors = 0;
  std::uint32_t d_ntracks = 0;
  std::uint32_t d_ncylinders = 0;
  std::uint32_t d_secpercyl = 0;
  std::uint32_t d_secperunit = 0;
  std::uint16_t d_npartitions = disklabel::kPartitions;  // entries covered by the checksum (at most 8)
  std::uint32_t d_bbsize = 8192;
  std::uint32_t d_sbsize = 0;
  std::array<Partition, disklabel::kPartitions> partitions{};
};

// The label sector: the 276-byte label at offset 0 (d_magic at 0 and d_magic2 at 132,
// d_checksum at 136 the XOR of the 16-bit words of the header and of the first
// min(d_npartitions, 8) entries), all other bytes zero.
Sector MakeDisklabelSector(const Disklabel& label);

// A sector that starts with the disk magic and holds `after_magic` from offset 4 on (at most 508
// bytes are used; the rest is zero): for labels whose content is deliberately nonsense.
Sector MakeRawLabelSector(std::span<const std::uint8_t> after_magic);

// --- FFS (UFS1) superblock ------------------------------------------------------------------

using SuperblockBytes = std::array<std::uint8_t, ufs::kSuperblockBytes>;

struct Superblock {
  std::int32_t fs_sblkno = 0;  // fragment address of the cylinder groups' superblock copies
  std::int32_t fs_cblkno = 0;
  std::int32_t fs_iblkno = 0;
  std::int32_t fs_dblkno = 0;
  std::int32_t fs_time = 0;  // last write, seconds since 1970-01-01 00:00:00 UTC
  std::int32_t fs_size = 0;  // fragments
  std::int32_t fs_dsize = 0;
  std::int32_t fs_ncg = 0;
  std::int32_t fs_bsize = 0;
  std::int32_t fs_fsize = 0;
  std::int32_t fs_frag = 0;
  std::int32_t fs_fpg = 0;
  std::int32_t fs_sbsize = 0;
  std::string fs_fsmnt;  // stored in 512 bytes: cut at 512, NUL-padded
  std::uint32_t magic = ufs::kFsMagic;
  // Any other 32-bit field, by byte offset, stored after the named ones (so it may overwrite
  // them); an entry whose four bytes do not fit in the 1536 is skipped.
  std::vector<std::pair<std::size_t, std::uint32_t>> extra;
};

// The superblock's first 1536 bytes at the UFS1 offsets (magic at 1372), all else zero.
SuperblockBytes MakeSuperblock(const Superblock& superblock);

// Where a UFS1 file system keeps its superblocks, and a superblock consistent with it.
struct UfsLayout {
  bool valid = false;                  // false when the parameters make no file system
  std::uint64_t primary_lba = 0;       // 16 sectors into the partition
  std::vector<std::uint64_t> backups;  // one per cylinder group: (fs_fpg x cg + fs_sblkno) frags
  Superblock superblock;               // fs_fsmnt empty, fs_time 0: the caller sets them
};

// The layout of a file system filling a partition (offset and size in sectors) with the given
// block and fragment sizes (bytes) and fragments per group. fs_size is the partition in whole
// fragments, less a last group too small for its inodes and one block (newfs leaves that out);
// fs_ncg = ceil(fs_size / fpg); fs_sblkno = roundup(ceil(16384 / fsize), frag) as newfs
// computes it; fs_sbsize 2048; the other block numbers, fs_dsize and a few derived fields
// (masks, shifts, fs_ipg at one inode per 8192 bytes) to match. Invalid (valid false) unless
// fsize is a power of two of at least 512, bsize a power of two of 1 to 8 fragments, fpg a
// positive multiple of the fragments per block larger than a group's metadata, and the
// partition big enough for group 0's metadata and one block.
UfsLayout MakeUfsLayout(std::uint64_t partition_offset, std::uint64_t partition_sectors,
                        std::int32_t bsize, std::int32_t fsize, std::int32_t fpg);

// --- Image files ----------------------------------------------------------------------------

enum class ImageError {
  kNone,
  kExists,       // the file exists and overwriting was not asked for
  kNotRegular,   // the path names a device, folder, link or anything but a regular file
  kOpenFailed,   // the file could not be created or opened
  kSizeFailed,   // the file could not be given its size
  kWriteFailed,  // a write failed or was short
  kOutOfRange,   // the bytes would not lie inside the image
  kNotOpen,      // no image is open
  kBadLayout,    // the sample does not fit the requested size
};

// A short English text for an error ("file exists", ...).
const char* ImageErrorText(ImageError error);

struct CreateOptions {
  std::uint64_t random_seed = 0;  // 0: sparse, reads as zeros; otherwise pseudo-random bytes
  bool overwrite = false;         // replace an existing regular file
};

// Writes into one image file. It only ever opens regular files (never a device, never through
// a symbolic link), and it never grows the image after creating it.
class ImageWriter {
 public:
  ImageWriter() = default;
  ~ImageWriter();
  ImageWriter(const ImageWriter&) = delete;
  ImageWriter& operator=(const ImageWriter&) = delete;
  ImageWriter(ImageWriter&& other) noexcept;
  ImageWriter& operator=(ImageWriter&& other) noexcept;

  // Makes a new image of `sectors` sectors at path, filled as options say. An existing path
  // gives kExists unless options.overwrite, and kNotRegular (untouched) when it is not a
  // regular file. A writer already open is closed first.
  ImageError Create(const std::string& path, std::uint64_t sectors, const CreateOptions& options);

  // Opens an existing regular file for writing; its size in whole sectors is the image size.
  ImageError OpenExisting(const std::string& path);

  // Writes bytes at byte offset lba x 512; kOutOfRange (nothing written) unless they lie
  // entirely inside the image.
  ImageError Write(std::uint64_t lba, std::span<const std::uint8_t> bytes);

  std::uint64_t Sectors() const { return sectors_; }
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

 private:
  ImageError FillRandom(std::uint64_t seed);

  int fd_ = -1;                // -1 when closed
  std::uint64_t sectors_ = 0;  // image size in sectors; 0 when closed
};

// --- The sample disk ------------------------------------------------------------------------

inline constexpr std::uint64_t kSampleDefaultSectors = 131072;  // 64 MiB
inline constexpr std::uint64_t kSampleMinSectors = 16384;       // 8 MiB
inline constexpr std::uint64_t kSampleMaxSectors = 0x7FFFFFFF;  // every LBA a signed 32-bit

inline constexpr std::int32_t kSampleNewfsTimeA = 1791968400;  // 2026-10-14 09:00:00 UTC
inline constexpr std::int32_t kSampleNewfsTimeE = 1791968430;  // 2026-10-14 09:00:30 UTC
inline constexpr std::int32_t kSampleWriteTimeA = 1791970200;  // 2026-10-14 09:30:00 UTC
inline constexpr std::int32_t kSampleWriteTimeE = 1791971100;  // 2026-10-14 09:45:00 UTC

struct SampleOptions {
  std::uint64_t total_sectors = kSampleDefaultSectors;
  std::uint64_t random_seed = 0;  // 0: sparse zero image
  bool overwrite = false;
};

// The planned content of the sample disk, without writing it: what SAMPLE.md describes.
struct SampleLayout {
  bool valid = false;  // false outside kSampleMinSectors..kSampleMaxSectors
  std::uint64_t total_sectors = 0;
  MbrEntry slice;               // the one MBR entry
  std::uint64_t label_lba = 0;  // the slice's second sector
  Disklabel label;              // partitions a, b, c, e; d empty
  UfsLayout fs_a;               // superblock fields as in the backups (newfs time, no mount)
  UfsLayout fs_e;
};
SampleLayout PlanSample(std::uint64_t total_sectors);

// Writes the sample disk to path (see SAMPLE.md).
ImageError WriteSampleImage(const std::string& path, const SampleOptions& options);

}  // namespace zandrel::image
