// The BSD disklabel as it lies at the start of its sector: every field of the header and of
// a partition entry, by its on-disk name, as byte offsets (all values little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zandrel::disklabel {

inline constexpr std::uint32_t kDiskMagic = 0x82564557;  // d_magic and d_magic2
// kDiskMagic as a little-endian load reads it from a big-endian label.
inline constexpr std::uint32_t kDiskMagicSwapped = 0x57455682;
// The 64-bit disklabel: 512 reserved bytes, then its magic, so that it lies where a
// disklabel's does when the label begins at the slice's start; its d_stor_uuid follows.
inline constexpr std::uint32_t kDiskMagic64 = 0xC4464C59;
inline constexpr std::size_t d64_stor_uuid = 16;  // 16 bytes, from the magic on

// struct disklabel
inline constexpr std::size_t d_magic = 0;            // 4 bytes
inline constexpr std::size_t d_type = 4;             // 2
inline constexpr std::size_t d_subtype = 6;          // 2
inline constexpr std::size_t d_typename = 8;         // 16, text
inline constexpr std::size_t d_packname = 24;        // 16, text
inline constexpr std::size_t d_secsize = 40;         // 4
inline constexpr std::size_t d_nsectors = 44;        // 4
inline constexpr std::size_t d_ntracks = 48;         // 4
inline constexpr std::size_t d_ncylinders = 52;      // 4
inline constexpr std::size_t d_secpercyl = 56;       // 4
inline constexpr std::size_t d_secperunit = 60;      // 4
inline constexpr std::size_t d_sparespertrack = 64;  // 2
inline constexpr std::size_t d_sparespercyl = 66;    // 2
inline constexpr std::size_t d_acylinders = 68;      // 4
inline constexpr std::size_t d_rpm = 72;             // 2
inline constexpr std::size_t d_interleave = 74;      // 2
inline constexpr std::size_t d_trackskew = 76;       // 2
inline constexpr std::size_t d_cylskew = 78;         // 2
inline constexpr std::size_t d_headswitch = 80;      // 4
inline constexpr std::size_t d_trkseek = 84;         // 4
inline constexpr std::size_t d_flags = 88;           // 4
inline constexpr std::size_t d_drivedata = 92;       // 5 x 4
inline constexpr std::size_t d_spare = 112;          // 5 x 4
inline constexpr std::size_t d_magic2 = 132;         // 4
inline constexpr std::size_t d_checksum = 136;       // 2: XOR of the 16-bit words of the label
inline constexpr std::size_t d_npartitions = 138;    // 2
inline constexpr std::size_t d_bbsize = 140;         // 4
inline constexpr std::size_t d_sbsize = 144;         // 4
inline constexpr std::size_t d_partitions = 148;     // kPartitions entries of kPartitionBytes

// OpenBSD's label (its sys/sys/disklabel.h) gives some of these bytes other fields: d_uid
// (8 bytes at 64, over the spares per track and cylinder and d_acylinders), d_acylinders
// at 72 (over d_rpm and d_interleave); then the bounds of the OpenBSD area on the disk, in
// sectors from the disk's start, the end one past its last sector, their high 16 bits over
// d_trackskew and d_cylskew and their low 32 over d_headswitch and d_trkseek; and the
// label's version (1: sectors of 48 bits) over the upper half of the first spare word.
inline constexpr std::size_t d_bstarth = 76;  // 2: d_bstart's high 16 bits
inline constexpr std::size_t d_bendh = 78;    // 2: d_bend's high 16 bits
inline constexpr std::size_t d_bstart = 80;   // 4
inline constexpr std::size_t d_bend = 84;     // 4
inline constexpr std::size_t d_version = 114;  // 2

inline constexpr std::size_t kTextBytes = 16;  // d_typename, d_packname
inline constexpr std::size_t kPartitions = 8;
inline constexpr std::size_t kPartitionBytes = 16;
inline constexpr std::size_t kLabelBytes = d_partitions + kPartitions * kPartitionBytes;

// struct partition, offsets within an entry
inline constexpr std::size_t p_size = 0;     // 4: sectors
inline constexpr std::size_t p_offset = 4;   // 4: first sector, from the start of the disk
inline constexpr std::size_t p_fsize = 8;    // 4: fragment size in bytes
inline constexpr std::size_t p_fstype = 12;  // 1
inline constexpr std::size_t p_frag = 13;    // 1: fragments per block
inline constexpr std::size_t p_cpg = 14;     // 2: cylinders per group

// The offset of entry `i` (from 0) in the label sector.
constexpr std::size_t Partition(std::size_t i) { return d_partitions + i * kPartitionBytes; }

// Whether a label's p_offset values count from its slice's start rather than the disk's: a
// label made for its slice as a disk (FreeBSD 5 and later, or a floppy's label copied into a
// slice) has c, the raw partition, from 0 at the slice's length, and its other partitions at
// small offsets. A label that counts from the disk has c at the slice's start (FreeBSD before
// 5, NetBSD) or the whole disk from 0 (OpenBSD): so the rows count from the slice where the
// slice is not the disk's start, c (`raw`) starts at 0 and fits behind the slice's start on a
// disk of `disk_sectors`, and not every other used row starts at or past the slice's start
// (which OpenBSD's rows do, on a copy bigger than the disk the label was made for).
struct RowExtent {
  std::uint8_t n = 0;        // the entry, from 1
  std::int64_t offset = 0;   // p_offset
  std::int64_t size = 0;     // p_size
};
constexpr bool RowsCountFromSlice(std::int64_t slice, std::int64_t disk_sectors,
                                  const RowExtent* rows, std::size_t count) {
  constexpr std::uint8_t kRaw = 3;  // c
  const RowExtent* raw = nullptr;
  bool others = false;
  bool one_below = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (rows[i].size <= 0) continue;
    if (rows[i].n == kRaw) {
      raw = &rows[i];
      continue;
    }
    others = true;
    if (rows[i].offset < slice) one_below = true;
  }
  if (slice <= 1 || raw == nullptr || raw->offset != 0 || slice + raw->size > disk_sectors) {
    return false;
  }
  return !others || one_below;
}

// p_fstype codes.
inline constexpr std::uint8_t kFsUnused = 0;
inline constexpr std::uint8_t kFsSwap = 1;
inline constexpr std::uint8_t kFsBsdFfs = 7;

}  // namespace zandrel::disklabel
