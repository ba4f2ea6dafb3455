// A failing block device's sectors read again, block by block past the page cache.
#include "machine/emulated/image/direct_reread.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/characters.h"
#include "hw/sector.h"
#include "machine/emulated/image/direct_read.h"
#include "machine/emulated/image/file_reading.h"

namespace zandrel {

DirectRereader::DirectRereader(int fd, std::size_t logical_block, std::string path,
                               std::ostream* notes)
    : fd_(fd), logical_block_(logical_block), path_(std::move(path)), notes_(notes) {}

std::uint32_t DirectRereader::ReadUpTo(std::uint64_t lba, std::uint32_t count,
                                       std::span<std::uint8_t> out) {
  if (!buffer_ && !refused_) {
    // A logical block is a power of two; a page at the least, as the kernel copies fastest.
    buffer_ = AllocateAligned(logical_block_, std::max<std::size_t>(logical_block_, 4096));
    if (!buffer_) return 0;
  }
  const std::uint64_t first = lba * kSectorSize;
  const std::uint64_t end = first + std::uint64_t{count} * kSectorSize;
  std::uint64_t done = first;
  // Each logical block of the device is read by itself: one that fails fails its sectors only.
  for (std::uint64_t block = first / logical_block_ * logical_block_; block < end;
       block += logical_block_) {
    const std::uint64_t from = std::max(block, first);
    const std::uint64_t to = std::min(block + logical_block_, end);
    const std::uint64_t got = ReadBlock(block, from, to, out.subspan(from - first, to - from));
    done += got;
    if (got < to - from) break;
  }
  return static_cast<std::uint32_t>((done - first) / kSectorSize);
}

std::uint64_t DirectRereader::ReadBlock(std::uint64_t block, std::uint64_t from,
                                        std::uint64_t to, std::span<std::uint8_t> out) {
  if (!refused_) {
    switch (ReadPastPageCache(fd_, block, {buffer_.get(), logical_block_})) {
      case DirectRead::kDone:
        std::memcpy(out.data(), buffer_.get() + (from - block), to - from);
        return to - from;
      case DirectRead::kFailed:
        return 0;
      case DirectRead::kRefused:
        refused_ = true;
        if (notes_) {
          *notes_ << "zandrel: " << Printable(path_)
                  << ": cannot be read past the page cache; the sectors around a read error"
                     " are read one by one through it, and a bad sector may take the others"
                     " of its page with it\n";
        }
        break;
    }
  }
  // Through the page cache, sector by sector: the kernel fails the page around a bad sector.
  return ReadSectorsOneByOne(fd_, 0, from, out);  // a device's sectors are whole
}

}  // namespace zandrel
