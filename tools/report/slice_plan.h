// The slices a report gives, each judged by the proposal's rules (man/zandrel-report.1): one
// per label, and one per run of file systems whose label is gone, rebuilt from their primary
// superblocks. The sfdisk proposal writes the slices' MBR entries, the label proposal the
// rebuilt labels; both from one plan, so that they always agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/report/report_reader.h"

namespace zandrel::readback {

// One entry of the MBR's partition table as it stands.
struct MbrEntry {
  int number = 0;          // 1 to 4 in the table; 5 on for logical partitions of a dump
  std::int64_t start = 0;  // LBA
  std::int64_t size = 0;   // sectors
  int type = 0;            // the partition type byte
  bool bootable = false;
  std::string source;      // where it was read: "sector 0, entry 1" or "dump line 8"
};

// The MBR still on the disk, taken from `sfdisk --dump` text or from the disk's first sector.
struct CurrentMbr {
  std::string label_id;    // "0x5a4e4452", or "" when the table names none
  std::vector<MbrEntry> entries;  // used entries only, in table order
  bool has_table = false;  // false: a first sector without the 55 AA signature, all zero
};

struct ProposalOptions {
  std::string report_name;          // how the report is named in the script's first comment
  std::optional<CurrentMbr> mbr;    // --mbr
  std::optional<std::int64_t> disk_sectors;  // --sectors: the disk's true size
  std::optional<int> type;          // --type: the type byte of every proposed slice
};

inline constexpr int kFreeBsdType = 0xA5;
inline constexpr int kOpenBsdType = 0xA6;
inline constexpr int kNetBsdType = 0xA9;

// A file system of a slice whose label is gone: a partition of the label rebuilt for it.
struct RebuiltPartition {
  char letter = 'a';
  std::int64_t start = 0;   // LBA, from the disk's start
  std::int64_t size = 0;    // sectors: fs_size fragments
  int ufs = 1;
  std::int64_t bsize = 0;
  std::int64_t fsize = 0;
  bool fsize_assumed = false;  // a text report's: bsize / 8, newfs's default
  std::string primary;      // where its primary superblock is told ("report line 25")
  std::string copy;         // and its first cylinder group's copy, which makes it the primary
  std::string mount;        // its last mount point, "" for none
};

// A slice: a label's, or one rebuilt from superblocks.
struct SliceCandidate {
  const LabelBlock* label = nullptr;  // nullptr: rebuilt, its label gone
  std::int64_t start = 0;
  std::int64_t size = 0;
  int type = kFreeBsdType;
  std::vector<std::string> notes;  // comment lines of a proposed entry
  std::string refusal;             // non-empty: not proposed, and why
  bool kept = false;               // the MBR's own entry is this slice already
  // A rebuilt slice: its file systems in order, and the MBR entry kept from --mbr that is
  // this slice already (its label gone), or nullptr where the proposal writes the slice.
  std::vector<RebuiltPartition> partitions;
  const MbrEntry* entry = nullptr;
  std::string name;  // how comments name it: "the label on line 18", "the slice rebuilt at 63"
  std::int64_t End() const { return start + size; }  // one past the last sector
  bool Proposed() const { return refusal.empty(); }
};

struct SlicePlan {
  bool scanned = false;               // the report holds a scan of a disk
  std::vector<std::string> comments;  // what the proposal says first: the disk, the options
  std::vector<SliceCandidate> slices; // the report's labels in order, then the rebuilt ones
  std::vector<std::string> kept_faults;  // what in the kept entries sfdisk would refuse
  std::vector<std::string> unused;    // superblocks that give no slice, and why
};

// The plan for `report`. Its SliceCandidates point into `report` and `options`.
SlicePlan PlanSlices(const Report& report, const ProposalOptions& options);

// The comment lines that tell a rebuilt partition: where it lies, the superblocks that make
// it a file system's, its sizes, and (from a text) the fragment size assumed and its check.
std::vector<std::string> PartitionNotes(const RebuiltPartition& partition);

// The comment lines that name each run of a rebuilt slice in none of its partitions.
std::vector<std::string> GapNotes(const SliceCandidate& slice);

// The two hexadecimal digits of a type byte.
std::string TypeText(int type);

// How comments name an entry: "entry 1 (dump line 7, type 83, LBA 1 to 9999)".
std::string EntryName(const MbrEntry& entry);

// `text` with its control characters and backslashes escaped (\n, \t, \x1b, \\), so that a
// file name or a text from a file stays on the one line of a comment or a message.
std::string PrintableText(std::string_view text);

}  // namespace zandrel::readback
