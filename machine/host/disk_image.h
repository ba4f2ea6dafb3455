// A read-only source of 512-byte sectors: a disk image file or a host block device.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "machine/host/file_identity.h"
#include "machine/machine.h"

namespace zandrel {


// Opens `path` read-only, without waiting on a named pipe (which could block for ever), and
// only when it is a regular file or, if `allow_block_device`, a block device. Returns the
// descriptor, or -1 with `error` set.
int OpenForReading(const std::string& path, bool allow_block_device, std::string& error);

// Holds the file open (O_RDONLY) for its lifetime; nothing here can write to it.
class DiskImage {
 public:
  // Opens `path` read-only. Returns nullptr and sets `error` (e.g. "No such file or
  // directory") when it cannot be opened or is neither a regular file nor a block device.
  // What the run should know later on (a device that cannot be read past its page cache)
  // goes to `notes`, once, in one line.
  static std::unique_ptr<DiskImage> Open(const std::string& path, std::string& error,
                                         std::ostream* notes = nullptr);

  ~DiskImage();
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  // Sectors when opened: a file's size / 512 rounded down, or the block device's size.
  std::uint64_t SectorCount() const { return sectors_; }

  // The file opened.
  FileIdentity Identity() const { return identity_; }

  // Reads `count` sectors from `lba` on into `out`, which must hold count * 512 bytes.
  // Returns false on an I/O error or a short read (the file ended, for instance because
  // it shrank after it was opened); `out` may then hold some of the bytes. Requests that
  // ascend a few sectors at a time are served from a block buffer, one system call per
  // block, and the kernel reads ahead of them. An end of the file,
  // once met, is remembered: nothing past it is read again. Without memory for the block
  // the requests are read one by one, to the same effect.
  bool Read(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out);

 private:
  // Page-aligned memory: the kernel copies into a buffer that is not even aligned to a
  // cache line several times more slowly.
  struct PageAlignedDelete {
    void operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, kPageAlignment); }
  };
  static constexpr std::align_val_t kPageAlignment{4096};

  DiskImage(int fd, std::uint64_t sectors, FileIdentity identity, std::size_t logical_block,
            std::string path, std::ostream* notes);

  // Whether the block buffer holds sectors lba .. lba + count - 1.
  bool Holds(std::uint64_t lba, std::uint64_t count) const {
    return block_sectors_ != 0 && lba >= block_start_ && lba - block_start_ <= block_sectors_ &&
           count <= block_sectors_ - (lba - block_start_);
  }
  // Reads the block that holds the run from `lba` on; false when it cannot (the request is
  // then read by itself).
  bool Refill(std::uint64_t lba, std::uint64_t count);
  // Whether a run of `count` sectors from `lba` on passes the end of the file met so far.
  bool PassesEndSeen(std::uint64_t lba, std::uint64_t count) const {
    return end_seen_ && (lba >= *end_seen_ || count > *end_seen_ - lba);
  }
  // What a read gave: the whole sectors read from its start, and whether an error stopped it
  // (otherwise it stopped at the end of the file or had all it asked for).
  struct ReadOutcome {
    std::uint64_t bytes = 0;
    bool failed = false;
  };
  // Reads up to out.size() bytes at `offset`, retrying partial reads.
  ReadOutcome ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // Whether `lba` lies in the last block whose read failed.
  bool InFailedBlock(std::uint64_t lba) const {
    return failed_block_ && lba >= *failed_block_ && lba - *failed_block_ < kBlockSectors;
  }
  // A block device's sectors read past the page cache, one logical block at a time, or, on a
  // device that refuses that, one sector at a time through it; false when any of them fails.
  bool ReadDirect(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out);
  // Sectors from..to-1 (byte offsets) of one logical block at `block`, past the page cache.
  bool ReadBlockDirect(std::uint64_t block, std::uint64_t from, std::uint64_t to,
                       std::span<std::uint8_t> out);

  // 256 KiB: a block that the kernel has just copied in is still in the processor's own
  // cache while the scan reads it (1 MiB, the size of that cache, was not).
  static constexpr std::size_t kBlockSectors = 512;

  int fd_;
  std::uint64_t sectors_;
  FileIdentity identity_;
  std::size_t logical_block_;  // a block device's logical block size; 0 for an image file
  std::string path_;      // as opened, for the notes
  std::ostream* notes_;   // may be nullptr
  bool direct_refused_ = false;               // the device cannot be read past the page cache
  std::vector<std::uint8_t> direct_storage_;  // holds direct_buffer_
  std::uint8_t* direct_buffer_ = nullptr;     // one logical block, aligned as O_DIRECT needs
  // The block buffer: kBlockSectors sectors, allocated on first use.
  std::unique_ptr<std::uint8_t[], PageAlignedDelete> block_;
  bool no_block_memory_ = false;               // it could not be had: not asked for again
  std::uint64_t block_start_ = 0;              // LBA of its first sector
  std::uint64_t block_sectors_ = 0;            // sectors that hold data; 0: empty
  std::optional<std::uint64_t> failed_block_;  // start of the last block whose read failed
  std::optional<std::uint64_t> end_seen_;      // the first sector past the end of the file met
};

}  // namespace zandrel
