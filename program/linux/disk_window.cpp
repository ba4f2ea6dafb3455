// The windows of a disk, and the one document made of theirs.
#include "program/linux/disk_window.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/characters.h"
#include "program/linux/scan_document.h"

namespace zandrel {
namespace {

constexpr std::uint64_t kLargestLba = std::uint64_t{1} << 53;
// The whole disk's geometry in the merged document: the BIOS's largest.
constexpr std::int64_t kHeads = 255;
constexpr std::int64_t kSectors = 63;

std::optional<std::uint64_t> Decimal(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > kLargestLba) return std::nullopt;
  return value;
}

// Whether `arguments` hold the disk word and nothing else but -SUPER, as --whole-disk runs.
bool OnlyDiskWord(const std::vector<std::string>& arguments) {
  std::size_t words = 0;
  for (const std::string& word : arguments) {
    if (!word.empty() && !SameCaseFree(word, "-SUPER")) ++words;
  }
  return words == 1;
}

document::Chs ChsOf(const document::Number& lba) {
  if (!lba || *lba < 0) return {};
  return {*lba / (kHeads * kSectors), *lba / kSectors % kHeads, *lba % kSectors + 1};
}

}  // namespace

WindowOptions TakeWindowOptions(std::vector<std::string>& arguments, bool json) {
  WindowOptions options;
  constexpr std::string_view kFrom = "--from-lba";
  for (std::size_t i = 0; i < arguments.size();) {
    const std::string word = arguments[i];
    if (word == "--whole-disk") {
      options.whole_disk = true;
      arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (word != kFrom && !word.starts_with(std::string(kFrom) + "=")) {
      ++i;
      continue;
    }
    std::string value;
    std::size_t words = 1;
    if (word == kFrom) {
      if (i + 1 < arguments.size()) value = arguments[i + 1];
      words = std::min<std::size_t>(2, arguments.size() - i);
    } else {
      value = word.substr(kFrom.size() + 1);
    }
    arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                    arguments.begin() + static_cast<std::ptrdiff_t>(i + words));
    const std::optional<std::uint64_t> lba = Decimal(value);
    if (!lba && options.error.empty()) {
      options.error = "--from-lba needs an LBA, 0 to 2^53, not " + Quoted(Printable(value));
    }
    options.from_lba = lba.value_or(0);
  }
  if (!options.error.empty()) return options;
  if (options.whole_disk && options.from_lba) {
    options.error = "--whole-disk searches all of the disk: it takes no --from-lba";
  } else if (options.whole_disk && !json) {
    options.error = "--whole-disk gives its finds as one document: it needs --json";
  } else if (options.whole_disk && !OnlyDiskWord(arguments)) {
    options.error = "--whole-disk takes the disk word alone (and -SUPER): no cylinders, no report file";
  }
  return options;
}

Window FirstWindow(std::uint64_t disk_sectors, std::uint64_t window_sectors) {
  return {0, std::min(disk_sectors, window_sectors)};
}

std::optional<Window> NextWindow(const Window& done, std::int64_t searched_last,
                                 std::uint64_t disk_sectors, std::uint64_t window_sectors) {
  if (done.from + done.sectors >= disk_sectors) return std::nullopt;
  // A search that did not pass its window's LBA 0 would never get on.
  if (searched_last <= 0 || static_cast<std::uint64_t>(searched_last) <= done.from) return std::nullopt;
  const auto from = static_cast<std::uint64_t>(searched_last);
  const std::uint64_t left = disk_sectors - from;
  if (left > window_sectors) return Window{from, window_sectors};
  // The last window ends at the disk's end and holds whole cylinders of 255 heads (the
  // geometry the BIOS gives a disk of 1024 such cylinders or more), as few as reach back to
  // `from` (1024 at least): so that only the end guard is left unread, and little read twice.
  // Where a window cannot hold them, a full one.
  constexpr std::uint64_t kCylinder = kHeads * kSectors;
  const std::uint64_t most = window_sectors / kCylinder * kCylinder;
  const std::uint64_t fewest = std::max<std::uint64_t>((left + kCylinder - 1) / kCylinder, 1024) * kCylinder;
  if (fewest <= most && fewest <= disk_sectors) return Window{disk_sectors - fewest, fewest};
  const std::uint64_t full = std::min(disk_sectors, window_sectors);
  return Window{disk_sectors - full, full};
}

namespace {

// The whole disk's report before any window is merged into it: the first window's, with no
// findings, and the geometry and range of the whole disk.
document::Report WholeFrame(const document::Report& first, std::uint64_t disk_sectors) {
  document::Report whole = first;
  whole.labels.clear();
  whole.superblocks.clear();
  whole.searched.clear();
  whole.no_disklabels_found = true;
  whole.unreadable_sectors = false;
  const auto cylinders = static_cast<std::int64_t>(disk_sectors) / (kHeads * kSectors);
  if (whole.disk) {
    whole.disk->cylinders = cylinders;
    whole.disk->heads = kHeads;
    whole.disk->sectors = kSectors;
    whole.disk->mb = cylinders * kHeads * kSectors / 2048;
  }
  if (whole.range) {
    whole.range->start_cylinder = 0;
    whole.range->end_cylinder = cylinders - 1;
  }
  document::ScanDetail& scan = whole.scan.emplace(first.scan.value_or(document::ScanDetail{}));
  scan.unreadable.clear();
  scan.unlisted_labels.clear();
  scan.from_lba.reset();
  scan.whole_disk = true;
  scan.geometry_sectors = cylinders * kHeads * kSectors;
  return whole;
}

// The labels and superblocks of `window` past `covered`, their lines moved on by `base`.
void AddFindings(document::Report& whole, document::Report& window, std::int64_t covered, int base) {
  for (document::LabelBlock& label : window.labels) {
    if (!label.lba || *label.lba + 1 <= covered) continue;
    label.line += base;
    label.chs = ChsOf(label.lba);
    for (document::PartitionRow& row : label.rows) {
      row.line += base;
      row.start = ChsOf(row.lba);
      if (row.lba && row.num) row.end = ChsOf(*row.lba + *row.num - 1);
    }
    whole.labels.push_back(std::move(label));
  }
  for (document::SuperblockEntry& entry : window.superblocks) {
    if (!entry.sector || *entry.sector <= covered) continue;
    if (entry.line != 0) entry.line += base;
    if (entry.location) entry.chs = ChsOf(entry.location);
    if (entry.detail) entry.detail->row.reset();
    whole.superblocks.push_back(std::move(entry));
  }
}

// The scan's detail of `window` past `covered`, which moves on to the window's last LBA.
void AddScanDetail(document::ScanDetail& scan, const document::ScanDetail& window,
                   std::int64_t& covered) {
  for (document::SectorRange range : window.unreadable) {
    if (range.last <= covered) continue;
    range.first = std::max(range.first, covered + 1);
    scan.unreadable.push_back(range);
  }
  for (const document::UnlistedLabel& label : window.unlisted_labels) {
    if (label.lba + 1 > covered) scan.unlisted_labels.push_back(label);
  }
  if (window.searched) {
    if (!scan.searched) scan.searched = window.searched;
    scan.searched->last = window.searched->last;
    covered = std::max(covered, window.searched->last);
  }
  scan.never_read = window.never_read;
  scan.exit_code = window.exit_code;
  scan.report_file_host_path = window.report_file_host_path;
}

}  // namespace

document::Report MergeWindows(std::vector<document::Report> windows, std::uint64_t disk_sectors) {
  if (windows.empty()) return {};
  document::Report whole = WholeFrame(windows.front(), disk_sectors);
  document::ScanDetail& scan = *whole.scan;
  std::int64_t covered = 0;  // the last LBA searched by the windows before
  int base = 0;              // the lines of the windows before
  for (document::Report& window : windows) {
    AddFindings(whole, window, covered, base);
    if (window.scan) AddScanDetail(scan, *window.scan, covered);
    whole.unreadable_sectors = whole.unreadable_sectors || window.unreadable_sectors;
    whole.outcome = window.outcome;
    whole.messages = window.messages;
    whole.outcome_line = window.outcome_line == 0 ? 0 : window.outcome_line + base;
    base += window.lines;
    whole.lines = base;
  }
  if (scan.never_read) scan.geometry_sectors = scan.never_read->last + 1;
  whole.no_disklabels_found = whole.labels.empty() && whole.outcome == document::Outcome::kComplete;
  LinkRows(whole);
  return whole;
}

}  // namespace zandrel
