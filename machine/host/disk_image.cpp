// A read-only sector source over an image file or block device, with a block buffer.
#include "machine/host/disk_image.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <exception>
#include <utility>

#include "base/characters.h"
#include "machine/host/direct_read.h"

namespace zandrel {

int OpenForReading(const std::string& path, bool allow_block_device, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    error = std::strerror(errno);
  } else if (!S_ISREG(status.st_mode) && !(allow_block_device && S_ISBLK(status.st_mode))) {
    error = allow_block_device ? "not a regular file or block device" : "not a regular file";
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = std::strerror(errno);
  }
  if (!error.empty()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::unique_ptr<DiskImage> DiskImage::Open(const std::string& path, std::string& error,
                                           std::ostream* notes) {
  const int fd = OpenForReading(path, true, error);
  if (fd < 0) return nullptr;
  struct stat status {};
  std::uint64_t bytes = 0;
  if (::fstat(fd, &status) != 0) {
    error = std::strerror(errno);
  } else if (S_ISREG(status.st_mode)) {
    bytes = static_cast<std::uint64_t>(status.st_size);
  } else if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
    error = std::strerror(errno);
  }
  if (!error.empty()) {
    ::close(fd);
    return nullptr;
  }
  const FileIdentity identity{status.st_dev, status.st_ino};
  std::size_t logical_block = 0;  // 0: an image file
  if (S_ISBLK(status.st_mode)) {
    int size = 0;
    logical_block = ::ioctl(fd, BLKSSZGET, &size) == 0 && size >= static_cast<int>(kSectorSize)
                        ? static_cast<std::size_t>(size)
                        : kSectorSize;
  }
  return std::unique_ptr<DiskImage>(
      new DiskImage(fd, bytes / kSectorSize, identity, logical_block, path, notes));
}

DiskImage::DiskImage(int fd, std::uint64_t sectors, FileIdentity identity,
                     std::size_t logical_block, std::string path, std::ostream* notes)
    : fd_(fd),
      sectors_(sectors),
      identity_(identity),
      logical_block_(logical_block),
      path_(std::move(path)),
      notes_(notes) {}

DiskImage::~DiskImage() {
  if (!readers_.empty()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& reader : readers_) reader.join();
  }
  ::close(fd_);
}

bool DiskImage::Read(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out) {
  const std::uint64_t bytes = std::uint64_t{count} * kSectorSize;
  if (out.size() != bytes) return false;
  if (count == 0) return true;
  if (lba > UINT64_MAX / kSectorSize) return false;
  if (!Holds(current_, lba, count) && !Refill(lba, count)) {
    // Larger than a block, behind the block in hand (a look back needs no read-ahead), or
    // the block could not be read whole (it may hold a sector the device cannot read, or
    // the file ends inside it): only the request itself.
    if (PassesEndSeen(lba, count)) return false;
    // A device that has failed here is asked sector by sector, past its page cache.
    if (logical_block_ != 0 && InFailedBlock(lba)) return ReadDirect(lba, count, out);
    const ReadOutcome got = ReadAt(lba * kSectorSize, out);
    if (got.failed) return logical_block_ != 0 && ReadDirect(lba, count, out);
    if (got.bytes < bytes) end_seen_ = lba + got.bytes / kSectorSize;
    return got.bytes == bytes;
  }
  const std::uint8_t* const block = current_.bytes.get();
  const std::uint64_t offset = (lba - current_.start) * kSectorSize;
  std::memcpy(out.data(), block + offset, bytes);
  // A scan asks for the sectors that follow next. The ones after those start on their way
  // from the reading thread's cache now, so that they are here by the time they are asked
  // for: the processor's own prefetch stops at every page, the size of one request.
  const std::uint64_t ahead_end = std::min(offset + 3 * bytes, current_.sectors * kSectorSize);
  for (std::uint64_t line = offset + 2 * bytes; line < ahead_end; line += 64) {
    __builtin_prefetch(block + line);
  }
  return true;
}

bool DiskImage::Holds(const Block& block, std::uint64_t lba, std::uint64_t count) {
  return block.sectors != 0 && lba >= block.start && lba - block.start <= block.sectors &&
         count <= block.sectors - (lba - block.start);
}

bool DiskImage::Refill(std::uint64_t lba, std::uint64_t count) {
  if (count > kBlockSectors) return false;
  if (current_.sectors != 0 && lba < current_.start) return false;
  // A block that failed is not asked for again while requests stay inside it: a device
  // may take long over a sector it cannot read.
  if (InFailedBlock(lba)) return false;

  bool found = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // Drop what lies wholly before the request; take the block that begins it.
      while (!ready_.empty() && !ready_.front().failed &&
             ready_.front().start + ready_.front().sectors <= lba &&
             ready_.front().sectors == kBlockSectors) {
        free_.push_back(std::move(ready_.front()));
        ready_.erase(ready_.begin());
        wake_.notify_all();
      }
      if (!ready_.empty() && lba >= ready_.front().start &&
          lba - ready_.front().start < kBlockSectors) {
        free_.push_back(std::move(current_));
        current_ = std::move(ready_.front());
        ready_.erase(ready_.begin());
        wake_.notify_all();
        found = true;
        break;
      }
      // Wait only when the read-ahead is on its way to the request.
      if (!Coming(lba)) break;
      wake_.wait(lock);
    }
  }
  if (!found) {
    // Past the end met, and without memory for a block, there is nothing to read ahead.
    if (PassesEndSeen(lba, count) || !FillBlock(current_, lba)) return false;
    RestartReadAhead(current_.start + current_.sectors);
  }
  if (current_.failed) failed_block_ = current_.start;
  // A block cut short without an error was cut by the end of the file: that is where it ends.
  if (!current_.failed && current_.sectors < kBlockSectors) {
    end_seen_ = current_.start + current_.sectors;
  }
  // A block cut short by the end of the disk or an error ends the read-ahead.
  if (current_.sectors < kBlockSectors) RestartReadAhead(0);
  return Holds(current_, lba, count);
}

bool DiskImage::Coming(std::uint64_t lba) const {
  for (const InFlight& block : in_flight_) {
    if (block.generation == generation_ && lba >= block.start &&
        lba - block.start < kBlockSectors) {
      return true;
    }
  }
  // Next in line, with a free block for a thread to take.
  return next_ != 0 && !free_.empty() && lba >= next_ && lba - next_ < kBlockSectors;
}

bool DiskImage::FillBlock(Block& block, std::uint64_t start) const {
  constexpr std::size_t kBlockBytes = kBlockSectors * kSectorSize;
  if (!block.bytes) {
    block.bytes.reset(static_cast<std::uint8_t*>(
        ::operator new[](kBlockBytes, kPageAlignment, std::nothrow)));
    if (!block.bytes) {
      block.sectors = 0;
      return false;
    }
  }
  block.start = start;
  // The sectors read before an error are kept: only the rest of the block failed.
  const ReadOutcome got = ReadAt(start * kSectorSize, {block.bytes.get(), kBlockBytes});
  block.failed = got.failed;
  block.sectors = got.bytes / kSectorSize;
  return true;
}

void DiskImage::RestartReadAhead(std::uint64_t next) {
  if (next >= sectors_ || next > UINT64_MAX / kSectorSize) next = 0;
  if (end_seen_ && next >= *end_seen_) next = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  ++generation_;
  for (Block& block : ready_) free_.push_back(std::move(block));
  ready_.clear();
  next_ = no_read_ahead_ ? 0 : next;
  if (next_ != 0 && readers_.empty()) StartReaders();
  lock.unlock();
  wake_.notify_all();
}

void DiskImage::StartReaders() {
  // With fewer threads than wanted the read-ahead is slower; with none there is none. A thread
  // that cannot be started, or memory for the lists that cannot be had, ends the starting.
  try {
    free_.reserve(kAheadBlocks + 1);
    ready_.reserve(kAheadBlocks + 1);
    in_flight_.reserve(kAheadBlocks + 1);
    readers_.reserve(kReaders);
    for (std::size_t i = 0; i < kAheadBlocks; ++i) free_.emplace_back();
    for (std::size_t i = 0; i < kReaders; ++i) readers_.emplace_back([this] { ReadAheadLoop(); });
  } catch (const std::exception&) {
  }
  if (readers_.empty()) {
    no_read_ahead_ = true;
    next_ = 0;
  }
}

void DiskImage::ReadAheadLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || (!paused_ && next_ != 0 && !free_.empty()); });
    if (stopping_) return;
    Block block = std::move(free_.back());
    free_.pop_back();
    const InFlight taken{next_, generation_};
    next_ = next_ + kBlockSectors < sectors_ ? next_ + kBlockSectors : 0;
    in_flight_.push_back(taken);
    lock.unlock();
    const bool filled = FillBlock(block, taken.start);
    lock.lock();
    std::erase_if(in_flight_, [&taken](const InFlight& other) {
      return other.start == taken.start && other.generation == taken.generation;
    });
    if (!filled) {
      // No memory for the block: the requests are read by themselves from now on.
      no_read_ahead_ = true;
      next_ = 0;
      free_.push_back(std::move(block));
    } else if (taken.generation != generation_) {
      free_.push_back(std::move(block));
    } else {
      // A block cut short by the disk's end or an error: nothing after it is taken.
      if (block.sectors != kBlockSectors) next_ = 0;
      auto at = ready_.begin();
      while (at != ready_.end() && at->start < block.start) ++at;
      ready_.insert(at, std::move(block));
    }
    wake_.notify_all();
  }
}

DiskImage::ReadOutcome DiskImage::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) break;
    const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // The page cache fails a whole page or more around a bad sector: what came before stays.
    if (got < 0) return {(done / kSectorSize) * kSectorSize, true};
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  return {done, false};
}

void DiskImage::PauseReadAhead() {
  std::unique_lock<std::mutex> lock(mutex_);
  paused_ = true;
  wake_.wait(lock, [this] { return in_flight_.empty(); });
}

void DiskImage::ResumeReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
  }
  wake_.notify_all();
}

bool DiskImage::ReadDirect(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out) {
  if (!direct_buffer_ && !direct_refused_) {
    const std::size_t alignment = std::max<std::size_t>(logical_block_, 4096);
    try {
      direct_storage_.resize(logical_block_ + alignment);
      const auto address = reinterpret_cast<std::uintptr_t>(direct_storage_.data());
      direct_buffer_ = direct_storage_.data() + (alignment - address % alignment) % alignment;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  const std::uint64_t first = lba * kSectorSize;
  const std::uint64_t end = first + std::uint64_t{count} * kSectorSize;
  PauseReadAhead();
  bool read = true;
  // Each logical block of the device is read by itself: one that fails fails its sectors only.
  for (std::uint64_t block = first / logical_block_ * logical_block_; read && block < end;
       block += logical_block_) {
    const std::uint64_t from = std::max(block, first);
    const std::uint64_t to = std::min(block + logical_block_, end);
    read = ReadBlockDirect(block, from, to, out.subspan(from - first, to - from));
  }
  ResumeReadAhead();
  return read;
}

bool DiskImage::ReadBlockDirect(std::uint64_t block, std::uint64_t from, std::uint64_t to,
                                std::span<std::uint8_t> out) {
  if (!direct_refused_) {
    switch (ReadPastPageCache(fd_, block, {direct_buffer_, logical_block_})) {
      case DirectRead::kDone:
        std::memcpy(out.data(), direct_buffer_ + (from - block), to - from);
        return true;
      case DirectRead::kFailed:
        return false;
      case DirectRead::kRefused:
        direct_refused_ = true;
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
  for (std::uint64_t at = from; at < to; at += kSectorSize) {
    const ReadOutcome got = ReadAt(at, out.subspan(at - from, kSectorSize));
    if (got.failed || got.bytes != kSectorSize) return false;
  }
  return true;
}

}  // namespace zandrel
