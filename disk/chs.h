// LBA and cylinder/head/sector: the one split of an LBA by a geometry, wherever it is made.
#pragma once

#include <cstdint>

#include "base/int32.h"

namespace zandrel {

// A CHS address: sector counted from 1.
struct ChsAddress {
  std::int32_t Cylinder = 0;
  std::int32_t Head = 0;
  std::int32_t Sector = 0;
};

// sector = (lba mod sectors) + 1, head = (lba div sectors) mod heads, cylinder =
// (lba div sectors) div heads, in truncating 32-bit arithmetic. `heads` and `sectors` must
// not be 0.
constexpr ChsAddress SplitLba(std::int32_t lba, std::int32_t heads, std::int32_t sectors) {
  const std::int32_t track = Div32(lba, sectors);
  return {Div32(track, heads), Mod32(track, heads), Add32(Mod32(lba, sectors), 1)};
}

}  // namespace zandrel
