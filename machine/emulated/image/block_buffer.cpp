// The block buffer: two page-aligned blocks of the file, refilled as the requests ascend.
#include "machine/emulated/image/block_buffer.h"

#include <fcntl.h>

#include "machine/emulated/image/file_reading.h"

namespace zandrel {

BlockBuffer::BlockBuffer(int fd, std::uint64_t image_bytes) : fd_(fd), image_bytes_(image_bytes) {
  // The scan reads from start to end: the kernel reads ahead of it twice as far, which keeps
  // a device busy while the scan works (bench/scan-speed: faster than more advice or threads).
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool BlockBuffer::Refill(std::uint64_t lba, std::uint64_t count,
                         std::optional<std::uint64_t>& end) {
  if (count > kSectors || no_memory_) return false;
  if (blocks_[newest_].sectors != 0 && lba < blocks_[newest_].start) return false;
  // A block that failed is not asked for again while requests stay inside it: a device
  // may take long over a sector it cannot read.
  if (InFailedBlock(lba)) return false;
  if (!memory_) {
    memory_ = AllocateAligned(2 * kBlockBytes, kPageAlignment);
    if (!memory_) {
      no_memory_ = true;
      return false;
    }
    blocks_[0].bytes = memory_.get();
    blocks_[1].bytes = memory_.get() + kBlockBytes;
  }
  // From the page the request begins in, when the request still fits: the kernel copies
  // whole pages fastest.
  const std::uint64_t start = count <= kSectors - 7 ? lba & ~std::uint64_t{7} : lba;
  if (start > UINT64_MAX / kSectorSize - kSectors) return false;
  const int into = lent_ >= 0 ? 1 - lent_ : 1 - newest_;
  Block& block = blocks_[into];
  // The sectors read before an error are kept: only the rest of the block failed.
  const FileRead got =
      ReadImageAt(fd_, image_bytes_, start * kSectorSize, {block.bytes, kBlockBytes});
  block.start = start;
  block.sectors = got.bytes / kSectorSize;
  newest_ = into;
  if (got.error != 0) {
    failed_ = start;
  } else if (block.sectors < kSectors) {
    // A block cut short without an error was cut by the end of the file: that is where it ends.
    end = start + block.sectors;
  }
  return block.Holds(lba, count);
}

}  // namespace zandrel
