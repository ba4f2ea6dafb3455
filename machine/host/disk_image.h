// A read-only source of 512-byte sectors: a disk image file or a host block device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "machine/host/block_buffer.h"
#include "machine/host/direct_reread.h"
#include "machine/host/disk_file.h"
#include "machine/host/file_identity.h"

namespace zandrel {

// The file open, its block buffer, and a block device's re-read past the page cache.
class DiskImage {
 public:
  // Opens `path` read-only. Returns nullptr and sets `error` (e.g. "No such file or
  // directory") when it cannot be opened or is neither a regular file nor a block device.
  // What the run should know later on (a device that cannot be read past its page cache)
  // goes to `notes`, once, in one line.
  static std::unique_ptr<DiskImage> Open(const std::string& path, std::string& error,
                                         std::ostream* notes = nullptr);

  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  // Sectors when opened: a file's size / 512 rounded down, or the block device's size.
  std::uint64_t SectorCount() const { return file_.SectorCount(); }

  // The file opened.
  FileIdentity Identity() const { return file_.Identity(); }

  // Reads `count` sectors from `lba` on into `out`, which must hold count * 512 bytes.
  // Returns false on an I/O error or a short read (the file ended, for instance because
  // it shrank after it was opened); `out` may then hold some of the bytes. Requests that
  // ascend a few sectors at a time are served from a block buffer, one system call per
  // block, and the kernel reads ahead of them. An end of the file,
  // once met, is remembered: nothing past it is read again. Without memory for the block
  // the requests are read one by one, to the same effect. A block device's sectors that
  // fail are read again past its page cache.
  bool Read(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out);

  // Where the block buffer holds the `count` sectors from `lba` on, read as Read reads them,
  // or nullptr when Read would not serve them from a block. They stay there, unchanged, until
  // another run is lent.
  const std::uint8_t* Lend(std::uint64_t lba, std::uint32_t count);

 private:
  DiskImage(DiskFile file, std::string path, std::ostream* notes);

  // Where a block holds the run, refilled for it if need be; nullptr when no block serves it.
  const std::uint8_t* FromBlock(std::uint64_t lba, std::uint32_t count);

  // Whether a run of `count` sectors from `lba` on passes the end of the file met so far.
  bool PassesEndSeen(std::uint64_t lba, std::uint64_t count) const {
    return end_seen_ && (lba >= *end_seen_ || count > *end_seen_ - lba);
  }

  DiskFile file_;  // declared first: the descriptor outlives what reads it
  BlockBuffer block_;
  DirectRereader reread_;                  // used for a block device only
  std::optional<std::uint64_t> end_seen_;  // the first sector past the end of the file met
};

}  // namespace zandrel
