// What the scan meets and the report does not list: other superblocks and labels, told to the
// host's notes. The report is the same with them as without.
#pragma once

#include <cstdint>
#include <span>

#include "disk/disk_access.h"
#include "disk/disk_record.h"
#include "hw/disklabel.h"
#include "hw/ufs_superblock.h"
#include "search/findings.h"

namespace zandrel {

// A quick test that lets through the magics of `Magics` and few other words: the bits in
// which they all agree must match. Zero never passes, since they share a set bit.
template <std::uint32_t... Magics>
struct MagicSieve {
  static constexpr std::uint32_t kOnes = (Magics & ...);
  static constexpr std::uint32_t kZeros = ~(Magics | ...);
  static_assert(kOnes != 0, "an empty sector would pass");
  static constexpr bool Passes(std::uint32_t word) {
    return (word & (kOnes | kZeros)) == kOnes;
  }
};

// The words at a superblock's magic that bring a note, and those at a label's.
using UnlistedSuperblockSieve =
    MagicSieve<ufs::kFs2Magic, ufs::kFsMagicSwapped, ufs::kFs2MagicSwapped>;
using UnlistedLabelSieve = MagicSieve<disklabel::kDiskMagicSwapped, disklabel::kDiskMagic64>;
static_assert(!UnlistedSuperblockSieve::Passes(ufs::kFsMagic));
static_assert(!UnlistedLabelSieve::Passes(disklabel::kDiskMagic));

// For a `magic` that the sieve let through, at byte 348 of the sector at `lba` (at least 18):
// when it is another superblock's and `findings` wants those, reads the superblock's three
// sectors and hands them on, or the sighting without them when they cannot be read. A
// time-out of that read does not end the run: the scan's own next read meets the hung disk
// as it would have.
void SightUnlistedSuperblock(Findings& findings, DiskAccess& io, const DiskRecord& disk,
                             std::uint32_t magic, std::int32_t lba);

// For a `magic` that the sieve let through, at the start of the sector at `lba`: when it is
// another label's and `findings` wants those, hands it on with the sector.
void SightUnlistedLabel(Findings& findings, std::span<const std::uint8_t> sector,
                        std::int32_t lba, std::uint32_t magic);

}  // namespace zandrel
