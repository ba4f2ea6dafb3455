// The UFS1 (FFS) superblock: the fields of its first 1536 bytes that the program and the
// image tool use, by their on-disk (4.4BSD) names, as byte offsets from the superblock's
// first byte (all values little-endian, 4 bytes unless said otherwise).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zandrel::ufs {

inline constexpr std::uint32_t kFsMagic = 0x00011954;  // fs_magic
inline constexpr std::uint32_t kFs2Magic = 0x19540119;  // UFS2's fs_magic, at the same place
// Each magic as a little-endian load reads it from a big-endian superblock.
inline constexpr std::uint32_t kFsMagicSwapped = 0x54190100;
inline constexpr std::uint32_t kFs2MagicSwapped = 0x19015419;

// Fields of the superblock that tell one file system from another (the copies agree).
inline constexpr std::size_t fs_id = 144;       // 2 x 4 bytes
inline constexpr std::size_t fs2_size = 1080;   // UFS2's fs_size: 8 bytes

// UFS2's own fields (FreeBSD's sys/ufs/ffs/fs.h), and its mount point's length there.
inline constexpr std::size_t fs_volname = 680;  // kVolnameBytes, text
inline constexpr std::size_t fs2_time = 1072;   // last write, 8 bytes
inline constexpr std::size_t kVolnameBytes = 32;
inline constexpr std::size_t kFsmntUfs2Bytes = 468;  // fs_fsmnt up to fs_volname
// UFS2's primary superblock lies this many sectors into its file system (64 KiB)...
inline constexpr std::size_t kUfs2PrimarySectors = 128;
// ...or where its fs_sblockloc (8 bytes) says, in bytes from the file system's start, when
// that is one of the places FreeBSD looks for it (SBLOCKSEARCH): the makefs of Debian writes
// UFS2's at 8 KiB, as UFS1's. Every copy carries the primary's value.
inline constexpr std::size_t fs_sblockloc = 1000;
inline constexpr std::int64_t kUfs2PrimaryBytes[] = {65536, 8192, 0, 262144};
// The largest block a file system has (MAXBSIZE), and the fragments of a block at most.
inline constexpr std::size_t kMaxBlockBytes = 65536;
inline constexpr std::size_t kMaxFragmentsPerBlock = 8;

// struct fs
inline constexpr std::size_t fs_sblkno = 8;      // fragment address of the superblock copies
inline constexpr std::size_t fs_cblkno = 12;
inline constexpr std::size_t fs_iblkno = 16;
inline constexpr std::size_t fs_dblkno = 20;
inline constexpr std::size_t fs_cgmask = 28;
inline constexpr std::size_t fs_time = 32;       // last write, seconds since 1970 (UTC)
inline constexpr std::size_t fs_size = 36;       // fragments
inline constexpr std::size_t fs_dsize = 40;
inline constexpr std::size_t fs_ncg = 44;
inline constexpr std::size_t fs_bsize = 48;
inline constexpr std::size_t fs_fsize = 52;
inline constexpr std::size_t fs_frag = 56;
inline constexpr std::size_t fs_minfree = 60;
inline constexpr std::size_t fs_bmask = 72;
inline constexpr std::size_t fs_fmask = 76;
inline constexpr std::size_t fs_bshift = 80;
inline constexpr std::size_t fs_fshift = 84;
inline constexpr std::size_t fs_fragshift = 96;
inline constexpr std::size_t fs_fsbtodb = 100;
inline constexpr std::size_t fs_sbsize = 104;
inline constexpr std::size_t fs_nindir = 116;
inline constexpr std::size_t fs_inopb = 120;
inline constexpr std::size_t fs_nspf = 124;
inline constexpr std::size_t fs_csaddr = 152;
inline constexpr std::size_t fs_cssize = 156;
inline constexpr std::size_t fs_cgsize = 160;
inline constexpr std::size_t fs_ipg = 184;
inline constexpr std::size_t fs_fpg = 188;
inline constexpr std::size_t fs_fsmnt = 212;     // kFsmntBytes, text
inline constexpr std::size_t fs_magic = 1372;

inline constexpr std::size_t kFsmntBytes = 512;
// The superblock's first three sectors: all the fields above.
inline constexpr std::size_t kSuperblockBytes = 1536;
// The primary superblock lies this many sectors into its file system.
inline constexpr std::size_t kPrimarySectors = 16;

}  // namespace zandrel::ufs
