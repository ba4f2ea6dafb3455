// A read-only sector source over an image file or block device, with a block buffer.
#include "machine/disk_image.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zandrel {

std::unique_ptr<DiskImage> DiskImage::Open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  struct stat status {};
  std::uint64_t bytes = 0;
  if (::fstat(fd, &status) != 0) {
    error = std::strerror(errno);
  } else if (S_ISREG(status.st_mode)) {
    bytes = static_cast<std::uint64_t>(status.st_size);
  } else if (S_ISBLK(status.st_mode)) {
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) error = std::strerror(errno);
  } else {
    error = "not a regular file or block device";
  }
  if (!error.empty()) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<DiskImage>(new DiskImage(fd, bytes / kSectorSize));
}

DiskImage::DiskImage(int fd, std::uint64_t sectors) : fd_(fd), sectors_(sectors) {}

DiskImage::~DiskImage() { ::close(fd_); }

bool DiskImage::Read(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out) {
  const std::uint64_t bytes = std::uint64_t{count} * kSectorSize;
  if (out.size() != bytes) return false;
  if (count == 0) return true;
  if (lba > UINT64_MAX / kSectorSize) return false;
  // A block that failed is not asked for again while requests stay inside it: a device
  // may take long over a sector it cannot read.
  const bool in_failed_block = failed_block_ && lba >= *failed_block_ &&
                               lba - *failed_block_ < kBlockSectors;
  const bool buffered = Buffers(lba, count) || (count <= kBlockSectors && !in_failed_block &&
                                                FillBlock(lba) && Buffers(lba, count));
  if (!buffered) {
    // Larger than a block, or the block could not be read whole (it may hold a sector
    // the device cannot read, or the file ends inside it): only the request itself.
    return ReadAt(lba * kSectorSize, out) == static_cast<std::int64_t>(bytes);
  }
  std::memcpy(out.data(), block_.data() + (lba - block_start_) * kSectorSize, bytes);
  return true;
}

bool DiskImage::Buffers(std::uint64_t lba, std::uint64_t count) const {
  return block_sectors_ != 0 && lba >= block_start_ && lba - block_start_ <= block_sectors_ &&
         count <= block_sectors_ - (lba - block_start_);
}

bool DiskImage::FillBlock(std::uint64_t lba) {
  block_sectors_ = 0;
  block_.resize(kBlockSectors * kSectorSize);
  const std::int64_t got = ReadAt(lba * kSectorSize, block_);
  if (got < 0) failed_block_ = lba;
  if (got < static_cast<std::int64_t>(kSectorSize)) return false;
  block_start_ = lba;
  block_sectors_ = static_cast<std::uint64_t>(got) / kSectorSize;
  return true;
}

std::int64_t DiskImage::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) break;
    const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace zandrel
