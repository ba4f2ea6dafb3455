// Where a disk's sectors come from, and the sectors that a disk cannot read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace zandrel {

// Reads `count` sectors from `lba` on into `out` (count * 512 bytes). Returns false when the
// source cannot give all of them; `out` may then hold some of the bytes.
using SectorReader =
    std::function<bool(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out)>;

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
// before the first sector of `bad` and before the first that `reader` cannot give. Returns the
// sectors transferred; all `count` of them means success.
std::uint32_t ReadUpToUnreadable(const SectorReader& reader, const SectorRanges& bad,
                                 std::uint64_t lba, std::uint32_t count,
                                 std::span<std::uint8_t> out);

}  // namespace zandrel
