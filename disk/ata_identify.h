// ATA IDENTIFY DEVICE through the controller's ports.
#pragma once

#include <array>
#include <cstdint>

#include "disk/disk_access.h"

namespace zandrel {

// 256 words, each low byte first as read from the data register.
using IdentifyData = std::array<std::uint8_t, 512>;

// Asks the device at IDE position `drive` (1 to 4) who it is; -1 when it answered with 256
// plausible words (word 1 above 1, word 6 unlike word 1), 0 otherwise. Runs under the disk
// time-out.
std::int16_t AtaIdentify(DiskAccess& io, std::int16_t drive, IdentifyData& data);

}  // namespace zandrel
