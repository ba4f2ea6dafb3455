// The geometry QEMU gives a disk (its physical geometry and the BIOS translation, guessed from
// the partition table in sector 0) and the logical geometry SeaBIOS makes of them for INT 13h.
// The BIOS disks and the IDE devices both take their default geometry from here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "hw/disk_geometry.h"

namespace zandrel {

// QEMU's physical geometry by size: 16 heads, 63 sectors, cylinders clamped 2..16383.
inline constexpr std::uint32_t kPhysicalHeads = 16;
inline constexpr std::uint32_t kPhysicalSectors = 63;
inline constexpr std::uint32_t kMinPhysicalCylinders = 2;

// sectors / (16 x 63) cylinders, held to 2..16383, 16 heads, 63 sectors.
ChsGeometry GeometryBySize(std::uint64_t sectors);

// SeaBIOS's LBA translation of a disk of `sectors` sectors: 63 sectors, heads the first of
// 16, 32, 64 and 128 that keeps the disk within 1024 cylinders (else 255), at most 1024
// cylinders.
ChsGeometry LbaTranslation(std::uint64_t sectors);

// The translation the BIOS is told to use.
enum class BiosTranslation { kNone, kLba, kLarge };

struct QemuGeometry {
  ChsGeometry physical;
  BiosTranslation translation = BiosTranslation::kNone;
};

// QEMU's guess from the partition table: the first of the four entries with a sector count
// and an end head that are not 0 gives heads = end head + 1, sectors = end sector (an entry
// whose end sector is 0 is skipped) and cylinders = sectors / (heads x sectors) (skipped
// unless 1..16383). Nothing without 55h AAh at 510, or when `sector0` is not 512 bytes (a
// first sector that cannot be read).
std::optional<ChsGeometry> GuessFromPartitionTable(std::span<const std::uint8_t> sector0,
                                                   std::uint64_t sectors);

// The physical geometry and translation of a disk of `sectors` sectors whose first sector is
// `sector0` (empty when it cannot be read): without a guess, the geometry by size, LBA unless
// it fits 1024/16/63; a guess of more than 16 heads, the geometry by size, LARGE while its
// cylinders x heads <= 131072, LBA beyond; a guess of 16 heads or fewer is the physical
// geometry, untranslated.
QemuGeometry GuessQemuGeometry(std::span<const std::uint8_t> sector0, std::uint64_t sectors);

// SeaBIOS's logical geometry (LC, LH, LS): none keeps the physical geometry; LBA is
// LbaTranslation; LARGE halves the cylinders and doubles the heads while the cylinders are
// above 1024, stopping as soon as the heads are above 127; then at most 1024 cylinders.
ChsGeometry BiosLogicalGeometry(const QemuGeometry& geometry, std::uint64_t sectors);

}  // namespace zandrel
