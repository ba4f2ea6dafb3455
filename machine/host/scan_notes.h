// The scan's notes on the host's standard error: what the report does not list, what was not
// searched, and the progress on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace zandrel {

// Each note is one line beginning "zandrel: ". Of the structures met, the first sighting of
// each is told: a superblock with the same kind, fs_id and size as one told before is a copy
// of its file system when it lies within that file system (fs_size fragments of fs_fsize
// bytes from the sighting told on; anywhere when those make no size), a 64-bit label with the
// same d_stor_uuid a copy of its label, a big-endian label with the same bytes a copy. When
// the scan completes, a range that the end guard leaves wholly unread is told, with the
// disk's size as the disk tells it (a BIOS disk's by its extensions, else its geometry's; an
// IDE device's own), and so is the part of a BIOS disk of 2^31 sectors or more that its
// geometry leaves out, when the range ends with the last cylinder. On a terminal, the
// progress (a percentage and the LBA) is drawn in place at most once a `pace`, fitted to the
// terminal's width, and erased before any other output and at the end; what it shows is told
// to ProgressShown, for an erasure by a signal.
class HostScanNotes final : public ScanNotes {
 public:
  using Clock = std::chrono::steady_clock;
  // `disk_sectors` gives a disk's own size by its drive code, a BIOS disk's or an IDE
  // device's, 0 when it is not fitted or not known. `columns` gives the terminal's width, 0
  // when it is not known (then the progress is drawn whole).
  HostScanNotes(std::ostream& errors, bool terminal, Clock::duration pace,
                std::function<std::uint64_t(std::int16_t)> disk_sectors,
                std::function<Clock::time_point()> now = Clock::now,
                std::function<std::size_t()> columns = {});

  void Begin(const ScanPlan& plan) override;
  void At(std::int32_t lba) override;
  void Met(Unlisted what, std::int32_t lba, std::span<const std::uint8_t> bytes) override;
  void End(bool completed) override;

  // Erases the progress, if it is shown: before the screen or anything else is written.
  void Clear();

 private:
  void Note(const std::string& text);
  void NotSearched();

  std::ostream& errors_;
  const bool terminal_;
  const Clock::duration pace_;
  const std::function<std::uint64_t(std::int16_t)> disk_sectors_;
  const std::function<Clock::time_point()> now_;
  const std::function<std::size_t()> columns_;
  ScanPlan plan_;
  Clock::time_point drawn_{};    // when the progress was last drawn, or the scan began
  std::size_t shown_ = 0;        // the length of the progress text on the terminal; 0: none
  // Where a structure told lies: `sectors` from `lba` on hold its copies.
  struct Told {
    std::int64_t lba;
    std::uint64_t sectors;
  };
  // Each structure told so far, by what tells it from the others: a vector, since file
  // systems made alike may share it, each lying elsewhere.
  std::map<std::string, std::vector<Told>> seen_;
};

}  // namespace zandrel
