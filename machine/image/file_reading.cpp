// The one loop of pread calls for a stretch of a file.
#include "machine/image/file_reading.h"

#include <unistd.h>

#include <cerrno>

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

std::size_t ReadSectorsOneByOne(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (out.size() - done >= kSectorSize) {
    const FileRead got = ReadAt(fd, offset + done, out.subspan(done, kSectorSize));
    if (got.error != 0 || got.bytes != kSectorSize) break;
    done += kSectorSize;
  }
  return done;
}

}  // namespace zandrel
