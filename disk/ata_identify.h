// ATA IDENTIFY DEVICE through the controller's ports.
#pragma once

#include <array>
#include <cstdint>

#include "disk/disk_access.h"

namespace zandrel {

// 256 words, each low byte first as read from the data register.
using IdentifyData = std::array<std::uint8_t, 512>;

// Asks the device at IDE position `drive` (1 to 4) who it is, under the disk time-out:
// kDone when it answered with 256 plausible words (word 1 above 1, word 6 unlike word 1),
// kFailed otherwise (nothing on the channel, an error, too few words, implausible words),
// kTimedOut when it stayed busy. `data` holds the 256 words whenever all were read.
DiskResult AtaIdentify(DiskAccess& io, std::int16_t drive, IdentifyData& data);

}  // namespace zandrel
