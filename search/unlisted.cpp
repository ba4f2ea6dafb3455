// Notes of the superblocks and labels that the report does not list.
#include "search/unlisted.h"

#include <array>

#include "base/int32.h"
#include "disk/sector_reading.h"

namespace zandrel {
namespace {

// The third sector of a superblock that begins 16 sectors into the disk: no superblock's
// magic is looked for before it.
constexpr std::int32_t kFirstCandidate = static_cast<std::int32_t>(ufs::kPrimarySectors) + 2;

}  // namespace

void NoteUnlistedSuperblock(ScanNotes* notes, DiskAccess& io, const DiskRecord& disk,
                            std::uint32_t magic, std::int32_t lba) {
  if (notes == nullptr || lba < kFirstCandidate) return;
  Unlisted what;
  if (magic == ufs::kFs2Magic) {
    what = Unlisted::kUfs2Superblock;
  } else if (magic == ufs::kFsMagicSwapped) {
    what = Unlisted::kBigEndianUfs1Superblock;
  } else if (magic == ufs::kFs2MagicSwapped) {
    what = Unlisted::kBigEndianUfs2Superblock;
  } else {
    return;
  }
  std::array<std::uint8_t, ufs::kSuperblockBytes> superblock{};
  const std::int32_t first = Sub32(lba, 2);
  if (ReadSectors(io, superblock, disk, first, 3) == DiskResult::kDone) {
    notes->Met(what, first, superblock);
  } else {
    notes->Met(what, first, {});
  }
}

void NoteUnlistedLabel(ScanNotes* notes, std::span<const std::uint8_t> sector, std::int32_t lba,
                       std::uint32_t magic) {
  if (notes == nullptr) return;
  // Both lie in their slice's second sector, as the listed labels do: the slice begins before.
  if (magic == disklabel::kDiskMagic64) {
    notes->Met(Unlisted::kDisklabel64, Sub32(lba, 1), sector);
  } else if (magic == disklabel::kDiskMagicSwapped) {
    notes->Met(Unlisted::kBigEndianDisklabel, Sub32(lba, 1), sector);
  }
}

}  // namespace zandrel
