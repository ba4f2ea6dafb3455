// Reading a device's logical blocks past the kernel's page cache, on the descriptor it is
// already open on: no second open, so neither /proc nor a spare descriptor is needed.
#pragma once

#include <cstdint>
#include <span>

namespace zandrel {

enum class DirectRead {
  kDone,     // every byte was read from the device itself
  kFailed,   // the device failed the read (or it ended early)
  kRefused,  // the device cannot be read past the page cache at all
};

// Reads block.size() bytes at `offset` with O_DIRECT set on fd's open description for the
// read and cleared after it. `offset`, block.size() and block's address must be multiples of
// the device's logical block. Whoever else reads through the same open description (another
// thread, a duplicate of fd) must not read meanwhile: the flag is the description's, not
// the descriptor's. The description's flags are as they were when this returns.
DirectRead ReadPastPageCache(int fd, std::uint64_t offset, std::span<std::uint8_t> block);

}  // namespace zandrel
