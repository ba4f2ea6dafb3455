// A read-only source of 512-byte sectors: a disk image file or a host block device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zandrel {

inline constexpr std::size_t kSectorSize = 512;

// Holds the file open (O_RDONLY) for its lifetime; nothing here can write to it.
class DiskImage {
 public:
  // Opens `path` read-only. Returns nullptr and sets `error` (e.g. "No such file or
  // directory") when it cannot be opened or is neither a regular file nor a block device.
  static std::unique_ptr<DiskImage> Open(const std::string& path, std::string& error);

  ~DiskImage();
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  // Sectors when opened: a file's size / 512 rounded down, or the block device's size.
  std::uint64_t SectorCount() const { return sectors_; }

  // Reads `count` sectors from `lba` on into `out`, which must hold count * 512 bytes.
  // Returns false on an I/O error or a short read (the file ended, for instance because
  // it shrank after it was opened); `out` may then hold some of the bytes. Requests that
  // ascend a few sectors at a time are served from a block buffer, one system call per
  // block. Data already in the block buffer is served as it was read.
  bool Read(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out);

 private:
  DiskImage(int fd, std::uint64_t sectors);

  // Whether the block buffer holds sectors lba .. lba + count - 1.
  bool Buffers(std::uint64_t lba, std::uint64_t count) const;
  // Fills the block buffer from `lba` on (lba * 512 must not wrap); false when not even
  // one sector could be read.
  bool FillBlock(std::uint64_t lba);
  // Reads up to out.size() bytes at `offset`, retrying partial reads; the bytes read, or
  // -1 on an error.
  std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const;

  static constexpr std::size_t kBlockSectors = 2048;  // 1 MiB

  int fd_;
  std::uint64_t sectors_;
  std::vector<std::uint8_t> block_;   // kBlockSectors sectors, allocated on first use
  std::uint64_t block_start_ = 0;     // LBA of block_'s first sector
  std::uint64_t block_sectors_ = 0;   // sectors of block_ that hold data; 0: empty
  std::optional<std::uint64_t> failed_block_;  // start of the last block whose read failed
};

}  // namespace zandrel
