// A read-only sector source over an image file or block device, with a block buffer.
#include "machine/emulated/image/disk_image.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "hw/sector.h"
#include "machine/emulated/image/file_reading.h"

namespace zandrel {

Parsed<std::unique_ptr<DiskImage>> DiskImage::Open(const std::string& path, std::ostream* notes,
                                                   const DiskWindow& window) {
  Parsed<DiskFile> file = DiskFile::Open(path);
  if (!file) return ParseFailure{file.error};
  if (window.from >= file.value->SectorCount()) {
    return ParseFailure{"it holds " + std::to_string(file.value->SectorCount()) +
                        " sectors, none from LBA " + std::to_string(window.from) + " on"};
  }
  return std::unique_ptr<DiskImage>(new DiskImage(std::move(*file.value), path, notes, window));
}

DiskImage::DiskImage(DiskFile file, std::string path, std::ostream* notes,
                     const DiskWindow& window)
    : file_(std::move(file)),
      path_(path),
      block_(file_.Descriptor(), file_.Bytes()),
      reread_(file_.Descriptor(), file_.LogicalBlock(), std::move(path), notes) {
  const std::uint64_t whole = file_.SectorCount();
  from_ = std::min(window.from, whole);
  sectors_ = whole - from_;
  if (window.sectors > 0) sectors_ = std::min(sectors_, window.sectors);
}

const std::uint8_t* DiskImage::FromBlock(std::uint64_t lba, std::uint32_t count) {
  if (const std::uint8_t* held = block_.Find(lba, count)) return held;
  if (PassesEndSeen(lba, count) || !block_.Refill(lba, count, end_seen_)) return nullptr;
  return block_.Find(lba, count);
}

SectorsRead DiskImage::ReadOrRefill(std::uint64_t lba, std::uint32_t count,
                                   std::span<std::uint8_t> out, Copy copy) {
  if (out.size() != std::uint64_t{count} * kSectorSize) return {0, ReadStop::kReadError};
  if (count == 0) return {};
  // The window's end is the disk's end; a window that ends before the file does cuts the run,
  // and a run cut short is copied, as one that a bad sector cuts is.
  if (lba >= sectors_) return {0, ReadStop::kEnd};
  if (count > sectors_ - lba) {
    const auto within = static_cast<std::uint32_t>(sectors_ - lba);
    const SectorsRead got =
        ReadUpTo(lba, within, out.first(std::size_t{within} * kSectorSize), Copy::kAlways);
    return {got.sectors, got.stop == ReadStop::kNone ? ReadStop::kEnd : got.stop};
  }
  lba += from_;
  // What the kernel cannot address counts as the end, as the end met so far does.
  if (lba > UINT64_MAX / kSectorSize) return {0, ReadStop::kEnd};
  std::uint32_t run = count;
  ReadStop after = ReadStop::kNone;
  if (PassesEndSeen(lba, count)) {
    run = lba >= *end_seen_ ? 0 : static_cast<std::uint32_t>(*end_seen_ - lba);
    after = ReadStop::kEnd;
  }
  if (run == 0) return {0, ReadStop::kEnd};
  const std::span<std::uint8_t> into = out.first(std::size_t{run} * kSectorSize);
  if (const std::uint8_t* held = FromBlock(lba, run)) {
    if (copy == Copy::kWhereNeeded && run == count) {
      block_.Lend(lba);
      return {run, after, held};
    }
    std::memcpy(into.data(), held, into.size());
    return {run, after};
  }
  // Larger than a block, behind the block in hand (a look back), or the block could not be
  // read whole (it may hold a sector the device cannot read, or the file ends inside it):
  // only the request itself. A device that has failed here is asked again at once: asked
  // through its page cache, it may take long over a sector it cannot read.
  std::uint32_t read = 0;
  if (!file_.IsBlockDevice() || !block_.InFailedBlock(lba)) {
    const FileRead got = ReadImageAt(file_.Descriptor(), file_.Bytes(), lba * kSectorSize, into);
    read = static_cast<std::uint32_t>(got.bytes / kSectorSize);
    if (got.error == 0 && read < run) {
      end_seen_ = lba + read;
      return {read, ReadStop::kEnd};
    }
    if (got.error == 0) return {run, after};
  }
  // A read error somewhere after the sectors read: the rest again, up to the one that fails.
  read += Reread(lba + read, run - read, into.subspan(std::size_t{read} * kSectorSize));
  return {read, read < run ? ReadStop::kReadError : after};
}

std::uint32_t DiskImage::Reread(std::uint64_t lba, std::uint32_t count,
                                std::span<std::uint8_t> out) {
  if (file_.IsBlockDevice()) return reread_.ReadUpTo(lba, count, out);
  return static_cast<std::uint32_t>(
      ReadSectorsOneByOne(file_.Descriptor(), file_.Bytes(), lba * kSectorSize, out) /
      kSectorSize);
}

}  // namespace zandrel
