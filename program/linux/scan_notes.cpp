// The scan's notes on the host's channel.
#include "program/linux/scan_notes.h"

#include <algorithm>
#include <utility>

#include "base/little_endian.h"
#include "hw/disklabel.h"
#include "hw/scan_end.h"
#include "hw/sector.h"
#include "hw/ufs_superblock.h"
#include "base/int32.h"

namespace zandrel {
namespace {

constexpr std::uint64_t kGeometryLimit = std::uint64_t{1} << 31;
constexpr std::int16_t kFirstBiosDrive = 0x80;  // the drive codes of IDE positions are 1 to 4
constexpr std::uint64_t kMostFragmentBytes = 65536;  // a fragment is no larger than a block

std::string_view WhatText(Unlisted what) {
  switch (what) {
    case Unlisted::kUfs2Superblock:
      return "a UFS2 superblock (the report lists UFS1 only)";
    case Unlisted::kBigEndianUfs1Superblock:
      return "a big-endian UFS1 superblock (the report lists little-endian UFS1 only)";
    case Unlisted::kBigEndianUfs2Superblock:
      return "a big-endian UFS2 superblock (the report lists little-endian UFS1 only)";
    case Unlisted::kDisklabel64:
      return "a disklabel64 (the report lists 32-bit disklabels only)";
    case Unlisted::kBigEndianDisklabel:
      return "a big-endian disklabel (the report lists little-endian disklabels only)";
  }
  return "";
}

std::string Bytes(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
  if (bytes.size() < at + count) return "";
  return std::string(reinterpret_cast<const char*>(bytes.data()) + at, count);
}

// What all copies of the structure share and other structures, as a rule, do not: for a
// superblock its file system's id and size, for a 64-bit label its uuid, for a big-endian
// label its bytes. A superblock that could not be read is told by its place alone.
std::string IdentityOf(Unlisted what, std::int32_t lba, std::span<const std::uint8_t> bytes) {
  std::string key(1, static_cast<char>(what));
  switch (what) {
    case Unlisted::kUfs2Superblock:
    case Unlisted::kBigEndianUfs2Superblock:
    case Unlisted::kBigEndianUfs1Superblock: {
      if (bytes.size() < ufs::kSuperblockBytes) return key + "@" + std::to_string(lba);
      const bool ufs1 = what == Unlisted::kBigEndianUfs1Superblock;
      return key + Bytes(bytes, ufs::fs_id, 8) +
             (ufs1 ? Bytes(bytes, ufs::fs_size, 4) : Bytes(bytes, ufs::fs2_size, 8));
    }
    case Unlisted::kDisklabel64:
      return key + Bytes(bytes, disklabel::d64_stor_uuid, 16);
    case Unlisted::kBigEndianDisklabel:
      return key + Bytes(bytes, 0, disklabel::kLabelBytes);
  }
  return key;
}

// A field of `size` bytes in the superblock's own byte order.
std::uint64_t Field(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size,
                    bool big_endian) {
  if (!big_endian) return size == 8 ? Load64(bytes, at) : Load32(bytes, at);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[at + i];
  return value;
}

// The sectors from a sighting on within which the copies of its structure lie. For a
// superblock that was read, its file system's fs_size fragments of fs_fsize bytes: no copy
// lies before the file system's start. All sectors for a label, and for a superblock whose
// fields make no size (a fragment size that is no power of two of 512 to 64 KiB, no
// fragments): then what IdentityOf gives alone tells it.
std::uint64_t CopiesWithin(Unlisted what, std::span<const std::uint8_t> bytes) {
  constexpr std::uint64_t kAll = UINT64_MAX;
  if (what == Unlisted::kDisklabel64 || what == Unlisted::kBigEndianDisklabel ||
      bytes.size() < ufs::kSuperblockBytes) {
    return kAll;
  }
  const bool big_endian = what != Unlisted::kUfs2Superblock;
  const bool ufs1 = what == Unlisted::kBigEndianUfs1Superblock;
  const std::uint64_t fragments =
      ufs1 ? Field(bytes, ufs::fs_size, 4, big_endian) : Field(bytes, ufs::fs2_size, 8, big_endian);
  const std::uint64_t fragment_bytes = Field(bytes, ufs::fs_fsize, 4, big_endian);
  if (fragment_bytes < kSectorSize || fragment_bytes > kMostFragmentBytes ||
      (fragment_bytes & (fragment_bytes - 1)) != 0 || fragments == 0) {
    return kAll;
  }
  const std::uint64_t per_fragment = fragment_bytes / kSectorSize;
  return fragments > kAll / per_fragment ? kAll : fragments * per_fragment;
}

}  // namespace

ScanNotes::ScanNotes(HostChannel& channel,
                     std::function<std::uint64_t(std::int16_t)> disk_sectors,
                     std::function<std::string(std::string_view)> lies_elsewhere)
    : channel_(channel),
      disk_sectors_(std::move(disk_sectors)),
      lies_elsewhere_(std::move(lies_elsewhere)) {}

void ScanNotes::Finished(const Report& report, int /*exit_code*/) {
  if (report.FileHandle < 0 || !lies_elsewhere_) return;
  const std::string host = lies_elsewhere_(report.ReportFileName);
  if (!host.empty()) Note("the report file " + report.ReportFileName + " lies at " + host);
}

void ScanNotes::Begin(const ScanPlan& plan) {
  plan_ = plan;
  seen_.clear();
  channel_.Progress("");  // the pace counts from the scan's start
}

void ScanNotes::At(std::int32_t lba) {
  // The last LBA the scan reads: the range's, or the one before the end guard.
  const std::int64_t last = std::min<std::int64_t>(plan_.Last, std::int64_t{plan_.GuardFrom} - 1);
  if (lba < plan_.First || lba > last || !channel_.ProgressDue()) return;
  std::int64_t percent = (std::int64_t{lba} - plan_.First) * 100 / (last - plan_.First + 1);
  if (whole_sectors_ > 0) {
    percent = (from_ + lba) / std::max<std::int64_t>(static_cast<std::int64_t>(whole_sectors_) / 100, 1);
  }
  // Without room for the LBA, the percentage alone; without room for that, nothing. The
  // channel keeps the line one column short of the terminal's width.
  const std::size_t columns = channel_.Columns();
  const std::size_t room = columns == 0 ? SIZE_MAX : columns - 1;
  std::string text = "zandrel: " + std::to_string(percent) + "% searched";
  const std::string at = ", LBA " + std::to_string(from_ + lba);
  if (text.size() + at.size() <= room) text += at;
  channel_.Progress(text.size() <= room ? text : "");
}

void ScanNotes::UnlistedLabel(Unlisted what, std::int32_t lba,
                              std::span<const std::uint8_t> sector) {
  // It lies in its slice's second sector, as the listed labels do: the slice begins before.
  Met(what, Sub32(lba, 1), lba, sector);
}

void ScanNotes::Superblock(const SuperblockSighting& sighting) {
  if (!sighting.Ufs1) Met(sighting.What, sighting.Sector, sighting.Sector, sighting.Bytes);
}

void ScanNotes::Met(Unlisted what, std::int32_t lba, std::int32_t examined,
                    std::span<const std::uint8_t> bytes) {
  std::vector<Told>& told = seen_[IdentityOf(what, lba, bytes)];
  for (const Told& before : told) {
    if (lba >= before.lba && static_cast<std::uint64_t>(lba - before.lba) < before.sectors) return;
  }
  // Kept as told, so that its copies further on are known as such.
  told.push_back({lba, CopiesWithin(what, bytes)});
  if (from_ + examined <= told_through_) return;
  Note("LBA " + std::to_string(from_ + lba) + ": " + std::string(WhatText(what)));
}

void ScanNotes::End(const ScanClosing& closing) {
  channel_.Progress("");
  if (closing.Completed) NotSearched();
}

void ScanNotes::Note(const std::string& text) { channel_.Line("zandrel: " + text); }

void ScanNotes::NotSearched() {
  const std::uint64_t sectors = disk_sectors_ ? disk_sectors_(plan_.Disk.DriveCode) : 0;
  const bool bios_disk = plan_.Disk.DriveCode >= kFirstBiosDrive;
  // The size the disk told: a BIOS disk's by its extensions (or, without them, its geometry's),
  // which TotalSectors holds. An IDE position's TotalSectors is its CHS geometry's unless its
  // LBA capacity was adopted, so the device's own size stands in where it is known.
  std::uint64_t told = plan_.Disk.TotalSectors > 0 ? static_cast<std::uint64_t>(plan_.Disk.TotalSectors) : 0;
  if (!bios_disk && sectors > 0) told = sectors;
  // A range that holds no LBA but 0 and the last cylinder's last two is no guard's doing.
  if (plan_.First <= plan_.Last && plan_.First >= plan_.GuardFrom) {
    const std::string why = " within the last " + std::to_string(kScanEndGuard) +
                            ", which the scan never reads";
    if (!plan_.WholeDisk) {
      Note("nothing was searched: LBA " + std::to_string(from_ + plan_.First) + " to " +
           std::to_string(from_ + plan_.Last) + " are within the last " + std::to_string(kScanEndGuard) +
           " sectors, which the scan never reads");
    } else if (told > 0 && told <= static_cast<std::uint64_t>(kScanEndGuard)) {
      Note("nothing was searched: the disk's " + std::to_string(told) +
           (told == 1 ? " sector is" : " sectors are") + why);
    } else {
      Note("nothing was searched: the disk's geometry holds " +
           std::to_string(plan_.GeometrySectors) +
           " sectors, and the scan reads neither LBA 0 nor the last " +
           std::to_string(kScanEndGuard));
    }
  }
  if (bios_disk && sectors >= kGeometryLimit && plan_.ToLastCylinder) {
    // The next run's LBA 0 is never examined: it begins one sector before the first unread.
    const std::int64_t unread = from_ + std::max(plan_.First, plan_.GuardFrom);
    Note("nothing was searched from LBA " + std::to_string(unread) + " on: the disk's " +
         std::to_string(sectors) +
         " sectors are 2^31 or more, and its geometry holds only the first " +
         std::to_string(plan_.GeometrySectors) + "; --from-lba " + std::to_string(unread - 1) +
         " searches on from there (or --json --whole-disk, all of it)");
  }
}

}  // namespace zandrel
