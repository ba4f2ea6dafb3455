// Opening an image file or a block device read-only, and learning what it is.
#include "machine/emulated/image/disk_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "hw/sector.h"

namespace zandrel {

Parsed<int> OpenForReading(const std::string& path, bool allow_block_device) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ParseFailure{std::strerror(errno)};
  std::string error;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    error = std::strerror(errno);
  } else if (!S_ISREG(status.st_mode) && !(allow_block_device && S_ISBLK(status.st_mode))) {
    error = allow_block_device ? "not a regular file or block device" : "not a regular file";
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = std::strerror(errno);
  }
  if (!error.empty()) {
    ::close(fd);
    return ParseFailure{error};
  }
  return fd;
}

Parsed<DiskFile> DiskFile::Open(const std::string& path) {
  const Parsed<int> opened = OpenForReading(path, true);
  if (!opened) return ParseFailure{opened.error};
  const int fd = *opened.value;
  std::string error;
  struct stat status {};
  std::uint64_t bytes = 0;
  if (::fstat(fd, &status) != 0) {
    error = std::strerror(errno);
  } else if (S_ISREG(status.st_mode)) {
    bytes = static_cast<std::uint64_t>(status.st_size);
  } else if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
    error = std::strerror(errno);
  }
  // Without one whole sector there is nothing to search, and no geometry to show.
  if (error.empty() && bytes < kSectorSize) {
    error = "it holds " + std::to_string(bytes) + " bytes, less than one sector";
  }
  if (!error.empty()) {
    ::close(fd);
    return ParseFailure{error};
  }
  const bool block_device = S_ISBLK(status.st_mode);
  std::size_t logical_block = kSectorSize;
  if (int size = 0; block_device && ::ioctl(fd, BLKSSZGET, &size) == 0 &&
                    size >= static_cast<int>(kSectorSize)) {
    logical_block = static_cast<std::size_t>(size);
  }
  return DiskFile(fd, block_device, bytes, DiskIdentities(fd, status), logical_block);
}

DiskFile::DiskFile(int fd, bool block_device, std::uint64_t bytes,
                   std::vector<FileIdentity> identities, std::size_t logical_block)
    : fd_(fd),
      block_device_(block_device),
      bytes_(bytes),
      identities_(std::move(identities)),
      logical_block_(logical_block) {}

DiskFile::DiskFile(DiskFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      block_device_(other.block_device_),
      bytes_(other.bytes_),
      identities_(std::move(other.identities_)),
      logical_block_(other.logical_block_) {}

DiskFile::~DiskFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zandrel
