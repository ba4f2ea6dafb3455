// The IDENTIFY DEVICE words of an emulated disk: a plain disk's, a file's, and the options'.
#pragma once

#include <array>
#include <cstdint>

#include "hw/ata.h"
#include "hw/disk_geometry.h"
#include "machine/emulated/settings/settings.h"

namespace zandrel {

// The 256 words that IDENTIFY DEVICE returns, word n as the data register gives it.
using IdentifyWords = std::array<std::uint16_t, ata::kIdentifyWords>;

// The IDENTIFY words of a plain disk of `sectors` sectors: QEMU 7.2's IDE disk, with the
// physical geometry `physical` (words 1, 3, 6 and 54-58) and the model "ZANDREL EMULATED
// DISK".
IdentifyWords PlainDiskIdentify(std::uint64_t sectors, const ChsGeometry& physical);

// The words of a device that `setting` describes: the 512-byte block of identify=FILE (word
// n at bytes 2n, 2n + 1, low byte first), read now, or else a plain disk's in `physical`;
// then the edits in order. Fails when the identify file cannot be read or is not 512 bytes
// long.
Parsed<IdentifyWords> IdentifyWordsFor(const AtaDeviceSetting& setting, std::uint64_t sectors,
                                       const ChsGeometry& physical);

}  // namespace zandrel
