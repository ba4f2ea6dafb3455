// A read-only sector source over an image file or block device, with a block buffer.
#include "machine/host/disk_image.h"

#include <cstring>
#include <utility>

#include "hw/sector.h"
#include "machine/host/file_reading.h"

namespace zandrel {

std::unique_ptr<DiskImage> DiskImage::Open(const std::string& path, std::string& error,
                                           std::ostream* notes) {
  std::optional<DiskFile> file = DiskFile::Open(path, error);
  if (!file) return nullptr;
  return std::unique_ptr<DiskImage>(new DiskImage(std::move(*file), path, notes));
}

DiskImage::DiskImage(DiskFile file, std::string path, std::ostream* notes)
    : file_(std::move(file)),
      block_(file_.Descriptor()),
      reread_(file_.Descriptor(), file_.LogicalBlock(), std::move(path), notes) {}

const std::uint8_t* DiskImage::FromBlock(std::uint64_t lba, std::uint32_t count) {
  if (const std::uint8_t* held = block_.Find(lba, count)) return held;
  if (PassesEndSeen(lba, count) || !block_.Refill(lba, count, end_seen_)) return nullptr;
  return block_.Find(lba, count);
}

const std::uint8_t* DiskImage::Lend(std::uint64_t lba, std::uint32_t count) {
  if (count == 0 || lba > UINT64_MAX / kSectorSize) return nullptr;
  const std::uint8_t* held = FromBlock(lba, count);
  if (held != nullptr) block_.Lend(lba);
  return held;
}

bool DiskImage::Read(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out) {
  const std::uint64_t bytes = std::uint64_t{count} * kSectorSize;
  if (out.size() != bytes) return false;
  if (count == 0) return true;
  if (lba > UINT64_MAX / kSectorSize) return false;
  if (const std::uint8_t* held = FromBlock(lba, count)) {
    std::memcpy(out.data(), held, bytes);
    return true;
  }
  // Larger than a block, behind the block in hand (a look back), or the block could not be
  // read whole (it may hold a sector the device cannot read, or the file ends inside it):
  // only the request itself.
  if (PassesEndSeen(lba, count)) return false;
  // A device that has failed here is asked sector by sector, past its page cache.
  if (file_.IsBlockDevice() && block_.InFailedBlock(lba)) return reread_.Read(lba, count, out);
  const FileRead got = ReadAt(file_.Descriptor(), lba * kSectorSize, out);
  if (got.error != 0) return file_.IsBlockDevice() && reread_.Read(lba, count, out);
  if (got.bytes < bytes) end_seen_ = lba + got.bytes / kSectorSize;
  return got.bytes == bytes;
}

}  // namespace zandrel
