// A read-only sector source over an image file or block device, with a block buffer.
#include "machine/disk_image.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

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

std::unique_ptr<DiskImage> DiskImage::Open(const std::string& path, std::string& error) {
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
  return std::unique_ptr<DiskImage>(new DiskImage(fd, bytes / kSectorSize, identity));
}

DiskImage::DiskImage(int fd, std::uint64_t sectors, FileIdentity identity)
    : fd_(fd), sectors_(sectors), identity_(identity) {}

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
    const std::int64_t got = ReadAt(lba * kSectorSize, out);
    if (got >= 0 && static_cast<std::uint64_t>(got) < bytes) {
      end_seen_ = lba + static_cast<std::uint64_t>(got) / kSectorSize;
    }
    return got == static_cast<std::int64_t>(bytes);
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
  if (failed_block_ && lba >= *failed_block_ && lba - *failed_block_ < kBlockSectors) return false;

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
  // A block cut short by the end of the file (an error fails it whole) shows where it ends.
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
  const std::int64_t got = ReadAt(start * kSectorSize, {block.bytes.get(), kBlockBytes});
  block.failed = got < 0;
  block.sectors = got < 0 ? 0 : static_cast<std::uint64_t>(got) / kSectorSize;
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
  free_.reserve(kAheadBlocks + 1);
  ready_.reserve(kAheadBlocks + 1);
  in_flight_.reserve(kAheadBlocks + 1);
  for (std::size_t i = 0; i < kAheadBlocks; ++i) free_.emplace_back();
  // With fewer threads than wanted the read-ahead is slower; with none there is none.
  for (std::size_t i = 0; i < kReaders; ++i) {
    try {
      readers_.emplace_back([this] { ReadAheadLoop(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (readers_.empty()) {
    no_read_ahead_ = true;
    next_ = 0;
  }
}

void DiskImage::ReadAheadLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || (next_ != 0 && !free_.empty()); });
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

std::int64_t DiskImage::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) break;
    const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace zandrel
