// LBA to cylinder/head/sector as the program splits it: signed, truncating 32-bit arithmetic.
#pragma once

#include <cstdint>

#include "base/int32.h"
#include "hw/disk_geometry.h"

namespace zandrel {

// sector = (lba mod sectors) + 1, head = (lba div sectors) mod heads, cylinder =
// (lba div sectors) div heads, in truncating 32-bit arithmetic. `heads` and `sectors` must
// not be 0. hw's mapping in the program's signed numbers: an LBA past 2^31 is negative here,
// and so are the cylinder and sector the report shows for it.
constexpr ChsAddress ChsOfLba(std::int32_t lba, std::int32_t heads, std::int32_t sectors) {
  const std::int32_t track = Div32(lba, sectors);
  return {Div32(track, heads), Mod32(track, heads), Add32(Mod32(lba, sectors), 1)};
}

}  // namespace zandrel
