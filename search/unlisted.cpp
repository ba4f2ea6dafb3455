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

void SightUnlistedSuperblock(Findings& findings, DiskAccess& io, const DiskRecord& disk,
                             std::uint32_t magic, std::int32_t lba) {
  if (lba < kFirstCandidate || !findings.WantsUnlisted()) return;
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
  SuperblockSighting sighting;
  sighting.Sector = Sub32(lba, 2);
  sighting.Ufs1 = false;
  sighting.What = what;
  if (ReadSectors(io, superblock, sighting.Sector, 3, disk) == DiskResult::kDone) {
    sighting.Bytes = superblock;
  }
  findings.Superblock(sighting);
}

void SightUnlistedLabel(Findings& findings, std::span<const std::uint8_t> sector,
                        std::int32_t lba, std::uint32_t magic) {
  if (!findings.WantsUnlisted()) return;
  if (magic == disklabel::kDiskMagic64) {
    findings.UnlistedLabel(Unlisted::kDisklabel64, lba, sector);
  } else if (magic == disklabel::kDiskMagicSwapped) {
    findings.UnlistedLabel(Unlisted::kBigEndianDisklabel, lba, sector);
  }
}

}  // namespace zandrel
