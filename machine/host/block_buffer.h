// One reused block of a file's sectors, read ahead of requests that ascend a few at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "hw/sector.h"
#include "machine/host/aligned_bytes.h"

namespace zandrel {

// Serves requests that ascend a few sectors at a time from one block of the file, one system
// call per block; the kernel reads ahead of the blocks. A block that fails is not read again
// while the requests stay inside it. Without memory for the block it serves nothing.
class BlockBuffer {
 public:
  // 256 KiB: a block that the kernel has just copied in is still in the processor's own
  // cache while the scan reads it (1 MiB, the size of that cache, was not).
  static constexpr std::size_t kSectors = 512;

  // Reads from `fd`, which must outlive it, and advises the kernel that the file is read
  // from start to end.
  explicit BlockBuffer(int fd);

  // Whether the block holds sectors lba .. lba + count - 1.
  bool Holds(std::uint64_t lba, std::uint64_t count) const {
    return sectors_ != 0 && lba >= start_ && lba - start_ <= sectors_ &&
           count <= sectors_ - (lba - start_);
  }
  // Copies out.size() / 512 sectors from `lba` on, which the block holds, into `out`.
  void CopyOut(std::uint64_t lba, std::span<std::uint8_t> out) const {
    std::memcpy(out.data(), block_.get() + (lba - start_) * kSectorSize, out.size());
  }
  // Reads the block that holds the run of `count` sectors from `lba` on; false when it then
  // does not hold them all, or the run is not read in blocks: larger than a block, behind
  // the block in hand (a look back), inside the block that failed last, or no memory for
  // the block. A block cut short by the end of the file sets `end` to the first sector past
  // it.
  bool Refill(std::uint64_t lba, std::uint64_t count, std::optional<std::uint64_t>& end);
  // Whether `lba` lies in the last block whose read failed.
  bool InFailedBlock(std::uint64_t lba) const {
    return failed_ && lba >= *failed_ && lba - *failed_ < kSectors;
  }

 private:
  // Page-aligned memory: the kernel copies into a buffer that is not even aligned to a
  // cache line several times more slowly.
  static constexpr std::size_t kPageAlignment = 4096;

  int fd_;
  // kSectors sectors, allocated on first use.
  AlignedBytes block_;
  bool no_memory_ = false;                // it could not be had: not asked for again
  std::uint64_t start_ = 0;               // LBA of its first sector
  std::uint64_t sectors_ = 0;             // sectors that hold data; 0: empty
  std::optional<std::uint64_t> failed_;   // start of the last block whose read failed
};

}  // namespace zandrel
