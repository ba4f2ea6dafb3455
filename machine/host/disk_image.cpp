// A read-only sector source over an image file or block device, with a block buffer.
#include "machine/host/disk_image.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "base/characters.h"
#include "machine/host/direct_read.h"

namespace zandrel {

int OpenForReading(const std::string& path, bool allow_block_device, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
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
    return -1;
  }
  return fd;
}

std::unique_ptr<DiskImage> DiskImage::Open(const std::string& path, std::string& error,
                                           std::ostream* notes) {
  const int fd = OpenForReading(path, true, error);
  if (fd < 0) return nullptr;
  struct stat status {};
  std::uint64_t bytes = 0;
  if (::fstat(fd, &status) != 0) {
    error = std::strerror(errno);
  } else if (S_ISREG(status.st_mode)) {
    bytes = static_cast<std::uint64_t>(status.st_size);
  } else if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
    error = std::strerror(errno);
  }
  if (!error.empty()) {
    ::close(fd);
    return nullptr;
  }
  // The scan reads from start to end: the kernel reads ahead of it twice as far, which keeps
  // a device busy while the scan works (bench/scan-speed: faster than more advice or threads).
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const FileIdentity identity = IdentityOf(status);
  std::size_t logical_block = 0;  // 0: an image file
  if (S_ISBLK(status.st_mode)) {
    int size = 0;
    logical_block = ::ioctl(fd, BLKSSZGET, &size) == 0 && size >= static_cast<int>(kSectorSize)
                        ? static_cast<std::size_t>(size)
                        : kSectorSize;
  }
  return std::unique_ptr<DiskImage>(
      new DiskImage(fd, bytes / kSectorSize, identity, logical_block, path, notes));
}

DiskImage::DiskImage(int fd, std::uint64_t sectors, FileIdentity identity,
                     std::size_t logical_block, std::string path, std::ostream* notes)
    : fd_(fd),
      sectors_(sectors),
      identity_(identity),
      logical_block_(logical_block),
      path_(std::move(path)),
      notes_(notes) {}

DiskImage::~DiskImage() { ::close(fd_); }

bool DiskImage::Read(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out) {
  const std::uint64_t bytes = std::uint64_t{count} * kSectorSize;
  if (out.size() != bytes) return false;
  if (count == 0) return true;
  if (lba > UINT64_MAX / kSectorSize) return false;
  if (!Holds(lba, count) && !Refill(lba, count)) {
    // Larger than a block, behind the block in hand (a look back), or the block could not be
    // read whole (it may hold a sector the device cannot read, or the file ends inside it):
    // only the request itself.
    if (PassesEndSeen(lba, count)) return false;
    // A device that has failed here is asked sector by sector, past its page cache.
    if (logical_block_ != 0 && InFailedBlock(lba)) return ReadDirect(lba, count, out);
    const ReadOutcome got = ReadAt(lba * kSectorSize, out);
    if (got.failed) return logical_block_ != 0 && ReadDirect(lba, count, out);
    if (got.bytes < bytes) end_seen_ = lba + got.bytes / kSectorSize;
    return got.bytes == bytes;
  }
  std::memcpy(out.data(), block_.get() + (lba - block_start_) * kSectorSize, bytes);
  return true;
}

bool DiskImage::Refill(std::uint64_t lba, std::uint64_t count) {
  if (count > kBlockSectors || no_block_memory_) return false;
  if (block_sectors_ != 0 && lba < block_start_) return false;
  // A block that failed is not asked for again while requests stay inside it: a device
  // may take long over a sector it cannot read.
  if (InFailedBlock(lba) || PassesEndSeen(lba, count)) return false;
  if (!block_) {
    block_.reset(static_cast<std::uint8_t*>(
        ::operator new[](kBlockSectors * kSectorSize, kPageAlignment, std::nothrow)));
    if (!block_) {
      no_block_memory_ = true;
      return false;
    }
  }
  // From the page the request begins in, when the request still fits: the kernel copies
  // whole pages fastest.
  const std::uint64_t start = count <= kBlockSectors - 7 ? lba & ~std::uint64_t{7} : lba;
  if (start > UINT64_MAX / kSectorSize - kBlockSectors) return false;
  // The sectors read before an error are kept: only the rest of the block failed.
  const ReadOutcome got = ReadAt(start * kSectorSize, {block_.get(), kBlockSectors * kSectorSize});
  block_start_ = start;
  block_sectors_ = got.bytes / kSectorSize;
  if (got.failed) {
    failed_block_ = start;
  } else if (block_sectors_ < kBlockSectors) {
    // A block cut short without an error was cut by the end of the file: that is where it ends.
    end_seen_ = start + block_sectors_;
  }
  return Holds(lba, count);
}

DiskImage::ReadOutcome DiskImage::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) break;
    const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // The page cache fails a whole page or more around a bad sector: what came before stays.
    if (got < 0) return {(done / kSectorSize) * kSectorSize, true};
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  return {done, false};
}

bool DiskImage::ReadDirect(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out) {
  if (!direct_buffer_ && !direct_refused_) {
    const std::size_t alignment = std::max<std::size_t>(logical_block_, 4096);
    try {
      direct_storage_.resize(logical_block_ + alignment);
      const auto address = reinterpret_cast<std::uintptr_t>(direct_storage_.data());
      direct_buffer_ = direct_storage_.data() + (alignment - address % alignment) % alignment;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  const std::uint64_t first = lba * kSectorSize;
  const std::uint64_t end = first + std::uint64_t{count} * kSectorSize;
  bool read = true;
  // Each logical block of the device is read by itself: one that fails fails its sectors only.
  for (std::uint64_t block = first / logical_block_ * logical_block_; read && block < end;
       block += logical_block_) {
    const std::uint64_t from = std::max(block, first);
    const std::uint64_t to = std::min(block + logical_block_, end);
    read = ReadBlockDirect(block, from, to, out.subspan(from - first, to - from));
  }
  return read;
}

bool DiskImage::ReadBlockDirect(std::uint64_t block, std::uint64_t from, std::uint64_t to,
                                std::span<std::uint8_t> out) {
  if (!direct_refused_) {
    switch (ReadPastPageCache(fd_, block, {direct_buffer_, logical_block_})) {
      case DirectRead::kDone:
        std::memcpy(out.data(), direct_buffer_ + (from - block), to - from);
        return true;
      case DirectRead::kFailed:
        return false;
      case DirectRead::kRefused:
        direct_refused_ = true;
        if (notes_) {
          *notes_ << "zandrel: " << Printable(path_)
                  << ": cannot be read past the page cache; the sectors around a read error"
                     " are read one by one through it, and a bad sector may take the others"
                     " of its page with it\n";
        }
        break;
    }
  }
  // Through the page cache, sector by sector: the kernel fails the page around a bad sector.
  for (std::uint64_t at = from; at < to; at += kSectorSize) {
    const ReadOutcome got = ReadAt(at, out.subspan(at - from, kSectorSize));
    if (got.failed || got.bytes != kSectorSize) return false;
  }
  return true;
}

}  // namespace zandrel
