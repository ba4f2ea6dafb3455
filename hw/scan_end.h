// Where a scan of a disk ends: a rule of the program, not a fact of the hardware, kept here as
// the one room that all three of its users may include (cmake/Rooms.cmake): the scan
// (search/), the Linux notes that tell why a find near the end was not looked at
// (program/linux/) and the image tool (tools/image/), which must place everything the scan is
// to find before it. base/ holds helpers, and search/ is out of reach of the other two.
#pragma once

#include <cstdint>

namespace zandrel {

// The scan never reads any of the last 3000 sectors of the disk's logical geometry.
inline constexpr std::int32_t kScanEndGuard = 3000;

}  // namespace zandrel
