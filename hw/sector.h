// The size of a disk sector, the unit of every disk, image and read.
#pragma once

#include <cstddef>

namespace zandrel {

inline constexpr std::size_t kSectorSize = 512;

}  // namespace zandrel
