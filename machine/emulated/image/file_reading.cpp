// The one loop of pread calls for a stretch of a file.
#include "machine/emulated/image/file_reading.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hw/sector.h"

namespace zandrel {

FileRead ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) break;
    const ssize_t got = ::pread(fd, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {done, errno};
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  return {done, 0};
}

FileRead ReadImageAt(int fd, std::uint64_t image_bytes, std::uint64_t offset,
                     std::span<std::uint8_t> out) {
  FileRead got = ReadAt(fd, offset, out);
  if (got.error != 0 || got.bytes == out.size() || image_bytes % kSectorSize == 0) return got;
  const std::uint64_t end = offset + got.bytes;
  const std::uint64_t last_sector = image_bytes / kSectorSize * kSectorSize;
  // A sector of which no byte is left is gone, as the sectors before it would be.
  if (end <= last_sector || end >= last_sector + kSectorSize) return got;
  const std::size_t zeros = static_cast<std::size_t>(
      std::min<std::uint64_t>(last_sector + kSectorSize - end, out.size() - got.bytes));
  std::memset(out.data() + got.bytes, 0, zeros);
  got.bytes += zeros;
  return got;
}

std::size_t ReadSectorsOneByOne(int fd, std::uint64_t image_bytes, std::uint64_t offset,
                                std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (out.size() - done >= kSectorSize) {
    const FileRead got =
        ReadImageAt(fd, image_bytes, offset + done, out.subspan(done, kSectorSize));
    if (got.error != 0 || got.bytes != kSectorSize) break;
    done += kSectorSize;
  }
  return done;
}

}  // namespace zandrel
