// A Zandrel report read back from its text: every line recognised by its fixed layout, every
// number taken from its column. The reader knows the report only; it never opens a disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::readback {

// A number from a fixed-width column: nullopt where the report printed the dash mark of a
// number too wide for its column.
using Number = std::optional<std::int64_t>;

struct Chs {
  Number cylinder;
  Number head;
  Number sector;
};

// "Disk: 1   Cylinders: 130   Heads: 16   Sectors: 63   MB: 64"
struct DiskLine {
  int line = 0;
  std::string word;  // "1" to "4" for a BIOS disk (any number the line shows), or PM, PS, SM, SS
  std::int64_t cylinders = 0;
  std::int64_t heads = 0;
  std::int64_t sectors = 0;
  std::int64_t mb = 0;
};

// "Start cylinder: 0   End cylinder: 129[   Disklabels only.]"
struct RangeLine {
  int line = 0;
  std::int64_t start_cylinder = 0;
  std::int64_t end_cylinder = 0;
  bool disklabels_only = false;
};

// One used partition entry of a label, as its table row shows it.
struct PartitionRow {
  int line = 0;
  int n = 0;                // the entry, 1 to 8 (a to h)
  int id = 0;               // p_fstype, from its two hexadecimal digits
  std::string type;         // the type name, blanks after it removed; "" for a code without one
  Number lba;               // p_offset as stored
  Number offset;            // p_offset less the label line's LBA
  Number num;               // p_size
  Number mb;
  Chs start;
  Chs end;
};

struct LabelBlock {
  int line = 0;             // the label line
  std::string type_name;    // its first 13 characters, blanks after them removed
  Number lba;               // the sector before the label's sector
  Chs chs;
  std::vector<PartitionRow> rows;
};

enum class SuperblockKind { kSuperblock, kCopy };

// A superblock block, or a "Location of similar" line (a copy of the block before).
struct SuperblockEntry {
  int line = 0;
  SuperblockKind kind = SuperblockKind::kSuperblock;
  Number location;          // as printed: the superblock's first sector less 16
  Chs chs;                  // of `location`
  // The rest only for kSuperblock.
  bool has_size_times_2 = false;
  Number size_times_2;
  Number size;
  Number bsize;
  Number sblkno;
  Number sbsize;
  std::string mount;
  std::string write_time_text;            // as printed after "write time: "
  std::optional<std::int64_t> write_seconds;  // seconds since 1970, where the text tells them
  std::string write_time_iso;             // "2026-10-14T09:30:00Z", or "" where it cannot
};

// "     Searched        ...   100   0  1"
struct SearchedLine {
  int line = 0;
  Chs chs;
};

enum class Outcome { kComplete, kRefused, kUsage, kTimeOut };

struct Report {
  std::string version;         // from "Zandrel, version 1.0.": "1.0"; "" without a banner
  std::string notice;          // the banner's second line
  std::string os;              // the operating-system line after "OS:  "; "" before it
  std::optional<DiskLine> disk;
  std::optional<RangeLine> range;
  std::vector<LabelBlock> labels;
  std::vector<SuperblockEntry> superblocks;  // in the report's order
  std::vector<SearchedLine> searched;
  bool no_disklabels_found = false;
  bool unreadable_sectors = false;
  Outcome outcome = Outcome::kComplete;
  std::vector<std::string> messages;  // a refusal's lines, one or more
  int outcome_line = 0;               // the line of the first message, "Disk timeout." or 0
  // The screen's line about the report file, when the text is a screen.
  std::string report_file;
  bool report_file_told = false;         // the screen's last line said where the report went
  bool report_file_appended = false;     // and that it was appended to (only when told)
  bool report_file_write_error = false;  // the screen said "Error writing NAME"
  int lines = 0;               // lines read
  int crlf_lines = 0;          // of them, those that ended with CR LF
};

struct ReadError {
  int line = 0;         // 1-based; the line after the last one for a text that ends too soon
  std::string message;  // what was expected there
};

struct ReadResult {
  std::optional<Report> report;  // set when the whole text was read
  ReadError error;               // when it was not
};

// Reads one report: the screen of the Linux or the DOS program, or a report file, lines ended
// by LF or CR LF. Trailing blanks that a copy lost are put back where a layout has them.
ReadResult ReadReport(std::string_view text);

// A plain run of 1 to 12 decimal digits (a count or a sector number given on a command line or
// in an sfdisk dump), or nullopt.
std::optional<std::int64_t> DecimalDigits(std::string_view text);

}  // namespace zandrel::readback
