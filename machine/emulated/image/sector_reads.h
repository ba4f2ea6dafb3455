// The one read below the interface: up to the first sector that cannot be read, how many were
// read and why it stopped; and the sectors that a disk is set to be unable to read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "hw/sector.h"

namespace zandrel {

// Why a read of a run of sectors stopped where it did.
enum class ReadStop : std::uint8_t {
  kNone,       // every sector of the run was read
  kBadSector,  // the next sector is one the disk is set to be unable to read
  kReadError,  // the next sector could not be read (or the buffer was not the run's size)
  kEnd,        // the file ends before the next sector
};

// Whether a read must copy the sectors into the caller's buffer, or may leave them where the
// source already holds them (a caller that only reads them, and reads them before it reads
// again).
enum class Copy : std::uint8_t {
  kAlways,
  kWhereNeeded,
};

// How a read of a run of sectors went: the sectors read from the run's first on, without a
// gap, why it stopped there, and where they lie.
struct SectorsRead {
  std::uint32_t sectors = 0;
  ReadStop stop = ReadStop::kNone;
  // Where the source holds the sectors instead of the caller's buffer, which it left as it
  // was: only for a read of Copy::kWhereNeeded that read the whole run, and unchanged until
  // the source's next such read. nullptr: they are in the caller's buffer.
  const std::uint8_t* held = nullptr;
  bool operator==(const SectorsRead&) const = default;
};

// Reads up to the first of the `count` sectors from `lba` on that cannot be read, into `out`
// (count * 512 bytes), or only says where they lie as `copy` lets it, and says how many were
// read and why it stopped. Whatever it retries, it does inside this one call: a caller asks
// once.
using SectorReader = std::function<SectorsRead(std::uint64_t lba, std::uint32_t count,
                                               std::span<std::uint8_t> out, Copy copy)>;

// A set of sector numbers, made of closed ranges.
class SectorRanges {
 public:
  // Adds sectors first..last (first <= last).
  void Add(std::uint64_t first, std::uint64_t last);
  // Adds every sector of `other`.
  void Add(const SectorRanges& other);

  bool Empty() const { return ranges_.empty(); }
  // The lowest sector of the set within first .. first + count - 1, if any.
  std::optional<std::uint64_t> FirstWithin(std::uint64_t first, std::uint64_t count) const;

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;  // inclusive bounds, as added
};

// Reads sectors lba .. lba + count - 1 into `out` (count * 512 bytes) as a disk does: it stops
// before the first sector of `bad` (kBadSector) and where `reader` stops, asking `reader`
// once, for the sectors before the first bad one, or not at all when that is the first. A
// run that a bad sector cuts short is always copied: only whole runs are left where they lie.
// `reader` is a SectorReader, or any callable of its arguments (the BIOS's disk image, called
// without the indirection on its every read).
template <class Reader>
SectorsRead ReadUpToUnreadable(const Reader& reader, const SectorRanges& bad, std::uint64_t lba,
                               std::uint32_t count, std::span<std::uint8_t> out,
                               Copy copy = Copy::kAlways) {
  std::uint32_t readable = count;
  if (const std::optional<std::uint64_t> first_bad = bad.FirstWithin(lba, count)) {
    readable = static_cast<std::uint32_t>(*first_bad - lba);
  }
  if (count == 0) return {};
  if (readable == 0) return {0, ReadStop::kBadSector};
  if (readable < count) copy = Copy::kAlways;
  const SectorsRead got =
      reader(lba, readable, out.first(std::size_t{readable} * kSectorSize), copy);
  if (got.sectors == readable && readable < count) return {readable, ReadStop::kBadSector};
  return got;
}

}  // namespace zandrel
