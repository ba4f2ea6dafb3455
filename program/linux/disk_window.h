// A part of a disk searched as the disk (--from-lba), and a whole disk searched in windows
// (--whole-disk): the options, where each window lies, and the one document made of theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/document.h"

namespace zandrel {

// The largest disk whose size the BIOS record holds (2^31 - 1 sectors): a window's size.
inline constexpr std::uint64_t kWindowSectors = 2147483647;

// What the command line asks of the disk's sectors.
struct WindowOptions {
  std::optional<std::uint64_t> from_lba;  // --from-lba N: the disk from LBA N on
  bool whole_disk = false;                // --whole-disk
  std::string error;                      // why the words cannot be used; "" when they can
};

// Takes "--from-lba N" (or "--from-lba=N"; N decimal, 0 to 2^53) and "--whole-disk" out of
// `arguments`, wherever they stand. `json` says whether --json was given: --whole-disk
// needs it, takes no --from-lba, and runs the disk word alone (and -SUPER).
WindowOptions TakeWindowOptions(std::vector<std::string>& arguments, bool json);

// The part of a disk that one run presents.
struct Window {
  std::uint64_t from = 0;
  std::uint64_t sectors = 0;
  bool operator==(const Window&) const = default;
};

// The first window of a disk of `disk_sectors`: from LBA 0, at most `window_sectors`.
Window FirstWindow(std::uint64_t disk_sectors, std::uint64_t window_sectors = kWindowSectors);

// The window after `done`, whose search went up to LBA `searched_last` (from the disk's
// start), or nothing when `done` reached the disk's end or searched nothing. The next
// window begins at `searched_last`, its LBA 0, which a search never examines, so that its
// first LBA examined is the one after. The last window ends at the disk's end, so that its
// end guard is the disk's, and holds as few whole cylinders of 255 heads and 63 sectors as
// reach back to `searched_last` (1024 at least, so that the BIOS gives it those heads), so
// that it leaves no part of a cylinder unread; what it finds up to `searched_last` was found
// before (MergeWindows leaves it out). A window too small for such cylinders is a full one
// that ends at the disk's end.
std::optional<Window> NextWindow(const Window& done, std::int64_t searched_last,
                                 std::uint64_t disk_sectors,
                                 std::uint64_t window_sectors = kWindowSectors);

// One document of the windows' documents, in the order searched, each with its LBAs from
// the disk's start: the first window's run (banner, operating system, outcome of the last),
// each label and superblock once (a window's finds at or before the LBA the window before
// searched up to are left out), the disk line of the whole disk in 255 heads of 63 sectors
// with every CHS in it, and the lines numbered on across the windows.
document::Report MergeWindows(std::vector<document::Report> windows, std::uint64_t disk_sectors);

}  // namespace zandrel
