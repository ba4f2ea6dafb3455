// O_DIRECT on the open description for one read, and off again after it.
#include "machine/emulated/image/direct_read.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "machine/emulated/image/file_reading.h"

namespace zandrel {

DirectRead ReadPastPageCache(int fd, std::uint64_t offset, std::span<std::uint8_t> block) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return DirectRead::kFailed;
  const int flags = ::fcntl(fd, F_GETFL);
  // The kernel refuses the flag (EINVAL) on a file that has no direct path.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) return DirectRead::kRefused;
  const FileRead got = ReadAt(fd, offset, block);
  // Clearing a flag the kernel took a moment ago cannot be refused.
  ::fcntl(fd, F_SETFL, flags);
  if (got.bytes == block.size()) return DirectRead::kDone;
  // EINVAL: the flag was taken, but the device's driver cannot read so after all.
  return got.bytes == 0 && got.error == EINVAL ? DirectRead::kRefused : DirectRead::kFailed;
}

}  // namespace zandrel
