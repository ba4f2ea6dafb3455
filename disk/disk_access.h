// What every disk operation works with: the machine, the read-ahead cache, the time-out; and
// how a disk operation ends.
#pragma once

#include <array>
#include <cstdint>

#include "disk/disk_timeout.h"
#include "machine/machine.h"

namespace zandrel {

// How a disk operation ended.
enum class DiskResult {
  kDone,      // the sectors were read, or the device answered IDENTIFY plausibly
  kFailed,    // refused, or the disk reported an error or gave too little
  kTimedOut,  // the disk time-out ended a wait on the controller: the run ends
};

inline constexpr std::int16_t kCacheSectors = 8;

// Eight consecutive sectors of one drive, in LBA order. Empty when start and drive are 0;
// no usable disk has DriveCode 0, so an empty cache never matches a request.
struct SectorCache {
  // Aligned to a cache line: copies into it and out of it are faster so.
  alignas(64) std::array<std::uint8_t, kCacheSectors * kSectorSize> data{};
  // Where the machine lent the eight sectors instead of writing them into `data`; nullptr
  // while they are in `data`.
  const std::uint8_t* lent = nullptr;
  std::int32_t start = 0;
  std::int16_t drive = 0;
};

struct DiskAccess {
  Machine* machine = nullptr;
  SectorCache cache;
  DiskTimeout timeout;
};

}  // namespace zandrel
