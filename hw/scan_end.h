// Where a scan of a disk ends: shared by the scan and by the image tool, which must place
// everything the scan is to find before it.
#pragma once

#include <cstdint>

namespace zandrel {

// The scan never reads any of the last 3000 sectors of the disk's logical geometry.
inline constexpr std::int32_t kScanEndGuard = 3000;

}  // namespace zandrel
