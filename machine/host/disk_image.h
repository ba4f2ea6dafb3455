// A read-only source of 512-byte sectors: a disk image file or a host block device.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "machine/machine.h"

namespace zandrel {


// Opens `path` read-only, without waiting on a named pipe (which could block for ever), and
// only when it is a regular file or, if `allow_block_device`, a block device. Returns the
// descriptor, or -1 with `error` set.
int OpenForReading(const std::string& path, bool allow_block_device, std::string& error);

// Which file a descriptor or path is: two names of one file (links) have the same identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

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
  // block, and while one block is served the next ones are read ahead on threads of their
  // own, as a disk's own read-ahead does. Data already read is served as it was read. An
  // end of the file, once met, is remembered: nothing past it is read again. Without
  // threads or memory for the blocks the requests are read one by one, to the same effect.
  bool Read(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out);

 private:
  // Page-aligned memory: the kernel copies into a buffer that is not even aligned to a
  // cache line several times more slowly.
  struct PageAlignedDelete {
    void operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, kPageAlignment); }
  };
  static constexpr std::align_val_t kPageAlignment{4096};

  // Up to kBlockSectors consecutive sectors of the disk.
  struct Block {
    // kBlockSectors sectors, allocated on first use.
    std::unique_ptr<std::uint8_t[], PageAlignedDelete> bytes;
    std::uint64_t start = 0;    // LBA of the first sector
    std::uint64_t sectors = 0;  // sectors that hold data; 0: empty
    bool failed = false;        // the read of the block failed
  };

  DiskImage(int fd, std::uint64_t sectors, FileIdentity identity, std::size_t logical_block,
            std::string path, std::ostream* notes);

  // Whether `block` holds sectors lba .. lba + count - 1.
  static bool Holds(const Block& block, std::uint64_t lba, std::uint64_t count);
  // Makes current_ hold the run that starts at or after its end, from the read-ahead or by
  // reading from `lba` on; false when it cannot (the request is then read by itself).
  bool Refill(std::uint64_t lba, std::uint64_t count);
  // Reads `block` from `start` on (start * 512 must not wrap); false when there is no memory
  // for its bytes.
  bool FillBlock(Block& block, std::uint64_t start) const;
  // Whether a run of `count` sectors from `lba` on passes the end of the file met so far.
  bool PassesEndSeen(std::uint64_t lba, std::uint64_t count) const {
    return end_seen_ && (lba >= *end_seen_ || count > *end_seen_ - lba);
  }
  // Stops the read-ahead and drops what it holds; it goes on from `next` (0: not at all).
  void RestartReadAhead(std::uint64_t next);
  // Starts the read-ahead threads, as many as can be had; with mutex_ held.
  void StartReaders();
  void ReadAheadLoop();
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
  // Keeps the read-ahead threads off the descriptor while its open description reads past
  // the page cache: they share its flags.
  void PauseReadAhead();
  void ResumeReadAhead();

  static constexpr std::size_t kBlockSectors = 2048;  // 1 MiB
  static constexpr std::size_t kAheadBlocks = 8;      // how far the read-ahead runs

  int fd_;
  std::uint64_t sectors_;
  FileIdentity identity_;
  std::size_t logical_block_;  // a block device's logical block size; 0 for an image file
  std::string path_;      // as opened, for the notes
  std::ostream* notes_;   // may be nullptr
  bool direct_refused_ = false;               // the device cannot be read past the page cache
  std::vector<std::uint8_t> direct_storage_;  // holds direct_buffer_
  std::uint8_t* direct_buffer_ = nullptr;     // one logical block, aligned as O_DIRECT needs
  Block current_;                              // what requests are served from
  std::optional<std::uint64_t> failed_block_;  // start of the last block whose read failed
  std::optional<std::uint64_t> end_seen_;      // the first sector past the end of the file met

  // A block that a read-ahead thread is reading.
  struct InFlight {
    std::uint64_t start;
    std::uint64_t generation;
  };
  // Whether the read-ahead is reading, or about to read, the block that holds `lba`.
  bool Coming(std::uint64_t lba) const;

  // The read-ahead threads take the blocks after current_ in order, each into a free block,
  // and queue them as ready; they rest when none is free or the disk's end or an error has
  // been met. Three of them, eight blocks ahead: one system call copying a block out of the
  // page cache takes about as long as the scan of it, so one thread alone kept the scan
  // waiting on most blocks, and two still now and then on a shared host (bench/scan-speed,
  // 1 GiB: 1.17 x cat with two threads and eight blocks, about 1.1 x with three).
  // Everything below is guarded by mutex_, but a block's bytes while it is read.
  static constexpr std::size_t kReaders = 3;
  std::vector<Block> free_;
  std::vector<Block> ready_;         // in LBA order, oldest first
  std::vector<InFlight> in_flight_;  // taken, being read outside the lock
  std::uint64_t next_ = 0;           // LBA the read-ahead takes next; 0: it rests for good
  std::uint64_t generation_ = 0;     // bumped by a restart: a block read before it is dropped
  bool stopping_ = false;
  bool paused_ = false;              // the descriptor reads past the page cache: hands off
  bool no_read_ahead_ = false;       // no thread, or no memory, could be had for it
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::thread> readers_;  // started with the first read-ahead
};

}  // namespace zandrel
