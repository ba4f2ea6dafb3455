// A disk image file or a host block device, open read-only: what it is, its size, which file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/parsed.h"
#include "hw/sector.h"
#include "machine/emulated/image/file_identity.h"

namespace zandrel {

// Opens `path` read-only, without waiting on a named pipe (which could block for ever), and
// only when it is a regular file or, if `allow_block_device`, a block device. Returns the
// descriptor, or the reason there is none.
Parsed<int> OpenForReading(const std::string& path, bool allow_block_device);

// Holds the file open (O_RDONLY) for its lifetime; nothing here can write to it.
class DiskFile {
 public:
  // Opens `path` read-only; the reason there is no file (e.g. "No such file or directory")
  // when it cannot be opened, is neither a regular file nor a block device, or holds less
  // than one sector ("it holds 100 bytes, less than one sector").
  static Parsed<DiskFile> Open(const std::string& path);

  ~DiskFile();
  DiskFile(DiskFile&& other) noexcept;
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;
  DiskFile& operator=(DiskFile&&) = delete;

  int Descriptor() const { return fd_; }
  bool IsBlockDevice() const { return block_device_; }
  // Sectors when opened: the size / 512 rounded up, as QEMU counts a file's, whose last sector
  // may be partial (ReadImageAt reads its missing bytes as zeros).
  std::uint64_t SectorCount() const {
    return bytes_ / kSectorSize + (bytes_ % kSectorSize != 0 ? 1 : 0);
  }
  // The size in bytes when opened: a file's, or the kernel's answer for a block device.
  std::uint64_t Bytes() const { return bytes_; }
  // The file opened, and for a block device the files it shows (DiskIdentities).
  const std::vector<FileIdentity>& Identities() const { return identities_; }
  // A block device's logical block in bytes: the kernel's answer, or 512 when it gives none
  // of at least 512. 512 for an image file.
  std::size_t LogicalBlock() const { return logical_block_; }

 private:
  DiskFile(int fd, bool block_device, std::uint64_t bytes, std::vector<FileIdentity> identities,
           std::size_t logical_block);

  int fd_;  // -1 once moved from
  bool block_device_;
  std::uint64_t bytes_;
  std::vector<FileIdentity> identities_;
  std::size_t logical_block_;
};

}  // namespace zandrel
