// A read-only source of 512-byte sectors: a disk image file or a host block device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "base/parsed.h"
#include "machine/emulated/image/block_buffer.h"
#include "machine/emulated/image/direct_reread.h"
#include "machine/emulated/image/disk_file.h"
#include "machine/emulated/image/file_identity.h"
#include "machine/emulated/image/sector_reads.h"

namespace zandrel {

// What the host has behind a disk: its file as named, and its size when opened.
struct DiskImageFacts {
  std::string path;
  bool block_device = false;
  std::uint64_t bytes = 0;
  std::uint64_t sectors = 0;
};

// The part of a disk's file that the machine presents, as a loop device's offset and size do:
// the sectors from `from` on, at most `sectors` of them (0: to the file's end). The default
// presents the whole file.
struct DiskWindow {
  std::uint64_t from = 0;
  std::uint64_t sectors = 0;
};

// The file open, its block buffer, and a block device's re-read past the page cache.
class DiskImage {
 public:
  // Opens `path` read-only; the reason there is no image (e.g. "No such file or directory")
  // as DiskFile::Open gives it, or that it holds no sector from `window`'s start on. What the
  // run should know later on (a device that cannot be read past its page cache) goes to
  // `notes`, once, in one line.
  static Parsed<std::unique_ptr<DiskImage>> Open(const std::string& path,
                                                 std::ostream* notes = nullptr,
                                                 const DiskWindow& window = {});

  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  // Sectors when opened: the size / 512 rounded up, the missing bytes of a partial last
  // sector read as zeros; of them, those the disk window presents (0 when it begins at or
  // past the end). Every LBA given to ReadUpTo counts from the window's start.
  std::uint64_t SectorCount() const { return sectors_; }

  // The file opened, and for a block device the files it shows.
  const std::vector<FileIdentity>& Identities() const { return file_.Identities(); }

  DiskImageFacts Facts() const {
    return {path_, file_.IsBlockDevice(), file_.Bytes(), file_.SectorCount()};
  }

  // Reads up to the first of the `count` sectors from `lba` on that cannot be read, into
  // `out`, which must hold count * 512 bytes, and says how many were read and why it stopped:
  // kEnd where the file ends (for instance because it shrank after it was opened), kReadError
  // at a sector that fails, or when `out` is not the run's size. Requests that ascend a few
  // sectors at a time are served from a block buffer, one system call per block, and the
  // kernel reads ahead of them. An end of the file, once met, is remembered: nothing past it
  // is read again. Without memory for the block the requests are read one by one, to the same
  // effect. Past a read error the sectors are read again one by one (a block device's past
  // its page cache) up to the first that fails. With Copy::kWhereNeeded a whole run that a
  // block serves is left in the block, which says where (`held`), and `out` is not written;
  // that block is kept from refills until another run is left so.
  SectorsRead ReadUpTo(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out,
                       Copy copy = Copy::kAlways) {
    // The scan's read, all but one in a block's worth: a whole run that the block in hand
    // holds, left there, without the rest's checks (which would come to the same).
    if (copy == Copy::kWhereNeeded && count > 0 && lba < sectors_ && count <= sectors_ - lba &&
        out.size() == std::uint64_t{count} * kSectorSize) {
      if (const std::uint8_t* held = block_.LendHeld(lba + from_, count)) {
        return {count, ReadStop::kNone, held};
      }
    }
    return ReadOrRefill(lba, count, out, copy);
  }

 private:
  SectorsRead ReadOrRefill(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out,
                           Copy copy);

  DiskImage(DiskFile file, std::string path, std::ostream* notes, const DiskWindow& window);

  // Reads the `count` sectors from `lba` on again one by one from the first, a block
  // device's past its page cache; returns the sectors read before the first that fails.
  std::uint32_t Reread(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out);

  // Where a block holds the run, refilled for it if need be; nullptr when no block serves it.
  const std::uint8_t* FromBlock(std::uint64_t lba, std::uint32_t count);

  // Whether a run of `count` sectors from `lba` on passes the end of the file met so far.
  bool PassesEndSeen(std::uint64_t lba, std::uint64_t count) const {
    return end_seen_ && (lba >= *end_seen_ || count > *end_seen_ - lba);
  }

  DiskFile file_;  // declared first: the descriptor outlives what reads it
  std::string path_;
  std::uint64_t from_ = 0;     // the file's sector that is the window's LBA 0
  std::uint64_t sectors_ = 0;  // the window's sectors
  BlockBuffer block_;
  DirectRereader reread_;                  // used for a block device only
  std::optional<std::uint64_t> end_seen_;  // the first sector past the end of the file met
};

}  // namespace zandrel
