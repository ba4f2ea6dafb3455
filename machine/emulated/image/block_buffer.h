// Two reused blocks of a file's sectors, read ahead of requests that ascend a few at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "hw/sector.h"
#include "machine/emulated/image/aligned_bytes.h"

namespace zandrel {

// Serves requests that ascend a few sectors at a time from blocks of the file, one system call
// per block; the kernel reads ahead of the blocks. Of its two blocks, a refill replaces the one
// not lent last (else the older), so that bytes lent from one stay while another is read. A
// block that fails is not read again while the requests stay inside it. Without memory for the
// blocks it serves nothing.
class BlockBuffer {
 public:
  // 256 KiB: a block that the kernel has just copied in is still in the processor's own
  // cache while the scan reads it (1 MiB, the size of that cache, was not).
  static constexpr std::size_t kSectors = 512;

  // Reads from `fd`, which must outlive it, as ReadImageAt reads an image of `image_bytes`
  // bytes, and advises the kernel that the file is read from start to end.
  BlockBuffer(int fd, std::uint64_t image_bytes);

  // The bytes of sectors lba .. lba + count - 1 where a block holds them all, else nullptr.
  const std::uint8_t* Find(std::uint64_t lba, std::uint64_t count) const {
    if (blocks_[newest_].Holds(lba, count)) return blocks_[newest_].At(lba);
    const Block& other = blocks_[1 - newest_];
    return other.Holds(lba, count) ? other.At(lba) : nullptr;
  }
  // Keeps the block that holds sector `lba` from refills until another block is lent: its
  // bytes have been handed out.
  void Lend(std::uint64_t lba) { lent_ = blocks_[newest_].Holds(lba, 1) ? newest_ : 1 - newest_; }
  // Find and Lend at once: the bytes of the run where a block holds it all, that block lent.
  const std::uint8_t* LendHeld(std::uint64_t lba, std::uint64_t count) {
    for (const int block : {newest_, 1 - newest_}) {
      if (blocks_[block].Holds(lba, count)) {
        lent_ = block;
        return blocks_[block].At(lba);
      }
    }
    return nullptr;
  }
  // Reads the block that holds the run of `count` sectors from `lba` on; false when it then
  // does not hold them all, or the run is not read in blocks: larger than a block, behind
  // the block read last (a look back), inside the block that failed last, or no memory for
  // the blocks. A block cut short by the end of the file sets `end` to the first sector past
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
  static constexpr std::size_t kBlockBytes = kSectors * kSectorSize;

  struct Block {
    std::uint8_t* bytes = nullptr;
    std::uint64_t start = 0;    // LBA of its first sector
    std::uint64_t sectors = 0;  // sectors that hold data; 0: empty

    bool Holds(std::uint64_t lba, std::uint64_t count) const {
      return sectors != 0 && lba >= start && lba - start <= sectors &&
             count <= sectors - (lba - start);
    }
    const std::uint8_t* At(std::uint64_t lba) const { return bytes + (lba - start) * kSectorSize; }
  };

  int fd_;
  std::uint64_t image_bytes_;
  // Both blocks, allocated together on first use.
  AlignedBytes memory_;
  bool no_memory_ = false;               // it could not be had: not asked for again
  std::array<Block, 2> blocks_{};
  int newest_ = 0;                       // the block read last
  int lent_ = -1;                        // the block lent last; -1: none
  std::optional<std::uint64_t> failed_;  // start of the last block whose read failed
};

}  // namespace zandrel
