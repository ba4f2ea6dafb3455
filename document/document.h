// What a Zandrel run met, as its JSON document tells it: the part a text report carries,
// which zandrel-report reads back from a report, and the rest, which only the scan itself
// knows (zandrel --json). One model and one writer for both (document_json.h); the schema is
// in man/zandrel-report.1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zandrel::document {

// A number from a fixed-width column: nullopt where the report printed the dash mark of a
// number too wide for its column. The scan's own document always has the number.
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

// What the scan read of a partition entry beyond its row.
struct RowDetail {
  std::int64_t fsize = 0;      // p_fsize: the fragment size in bytes
  std::int64_t frag = 0;       // p_frag: fragments per block
  std::int64_t cpg = 0;        // p_cpg: cylinders per group
  std::int64_t start_lba = 0;  // where it begins on the disk, by how the label counts
  std::int64_t size = 0;       // p_size, unsigned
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
  std::optional<RowDetail> detail;  // the scan's
};

// What the scan read of a label beyond its block.
struct LabelDetail {
  std::string type_name;         // d_typename, all 16 bytes up to the first NUL
  std::string pack_name;         // d_packname, likewise
  std::int64_t secsize = 0;      // d_secsize
  std::int64_t nsectors = 0;     // d_nsectors
  std::int64_t ntracks = 0;      // d_ntracks
  std::int64_t ncylinders = 0;   // d_ncylinders
  std::int64_t secpercyl = 0;    // d_secpercyl
  std::int64_t secperunit = 0;   // d_secperunit
  std::int64_t npartitions = 0;  // d_npartitions
  // OpenBSD's fields, which other BSDs' labels hold as spares and d_headswitch, d_trkseek:
  // d_version (1 for a label of 48-bit sectors), and the bounds of the OpenBSD area that its
  // label keeps, from the disk's start, the end one past its last sector (d_bstart and
  // d_bend, each with its high 16 bits). Unset in a document that does not have them.
  std::optional<std::int64_t> version;
  std::optional<std::int64_t> bstart;
  std::optional<std::int64_t> bend;
  bool counts_from_slice = false;  // p_offset counts from the slice's start, not the disk's
};

struct LabelBlock {
  int line = 0;             // the label line
  std::string type_name;    // its first 13 characters, blanks after them removed
  Number lba;               // the sector before the label's sector
  Chs chs;
  std::vector<PartitionRow> rows;
  std::optional<LabelDetail> detail;  // the scan's
};

// kUnlisted: a superblock the scan met and the report does not list (only in the scan's).
enum class SuperblockKind { kSuperblock, kCopy, kUnlisted };

// The label row a file system lies in.
struct LabelRowRef {
  int label = 0;  // its index in `labels`
  int n = 0;      // its row
};

// What the scan read of a superblock, where its three sectors could be read.
struct SuperblockDetail {
  int ufs = 1;                      // 1 or 2
  bool big_endian = false;
  bool sound = false;               // block and fragment sizes make a file system
  std::int64_t fs_start = 0;        // where the file system begins if this is its primary
  std::int64_t bsize = 0;
  std::int64_t fsize = 0;
  std::int64_t size_fragments = 0;  // fs_size
  // fs_sblkno: how many fragments into its cylinder group each copy lies, the first group's
  // from the file system's start. Unset in a document that does not have it.
  std::optional<std::int64_t> sblkno;
  std::string mount;                // fs_fsmnt up to its first NUL
  std::optional<std::string> volume_name;  // UFS2's fs_volname
  std::int64_t write_seconds = 0;   // fs_time (UFS2's 64 bits)
  std::uint32_t id[2] = {0, 0};     // fs_id
  bool copy = false;                // its bytes equal the superblock met before it of its kind
  std::optional<LabelRowRef> row;   // the label row its file system lies in
};

// A superblock block, or a "Location of similar" line (a copy of the block before).
struct SuperblockEntry {
  int line = 0;             // 0 for kUnlisted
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
  // The scan's: its first sector, for every kind, and what it read there.
  std::optional<std::int64_t> sector;
  std::optional<SuperblockDetail> detail;
};

// "     Searched        ...   100   0  1"
struct SearchedLine {
  int line = 0;
  Chs chs;
};

enum class Outcome { kComplete, kRefused, kUsage, kTimeOut };

// A disklabel64 or a big-endian disklabel the scan met.
struct UnlistedLabel {
  std::string kind;          // "disklabel64", "big-endian disklabel"
  std::int64_t lba = 0;      // the sector before it, where its slice begins
};

// A run of sectors.
struct SectorRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// What only the scan knows: the disk as the host has it, where it searched, what the report
// leaves out.
struct ScanDetail {
  std::string disk_path;                  // the image or device of the disk searched
  std::string disk_kind;                  // "image", "device", or "" where none is known
  std::optional<std::int64_t> disk_sectors;  // its true size
  std::optional<std::int64_t> disk_bytes;
  std::optional<SectorRange> searched;    // the LBAs the scan went through
  std::optional<SectorRange> never_read;  // those it never reads: within its last 3000
  std::int64_t geometry_sectors = 0;
  std::vector<SectorRange> unreadable;
  std::vector<UnlistedLabel> unlisted_labels;
  std::string report_file_host_path;      // where the report file lies; "" for none
  int exit_code = 0;
  // The disk searched was the host's disk from this LBA on (zandrel --from-lba): every LBA
  // counts from the host disk's start, the CHS from the disk searched. Unset for LBA 0.
  std::optional<std::int64_t> from_lba;
  // Searched whole in windows (zandrel --whole-disk): every LBA and CHS counts from the
  // disk's start, and may pass 32 bits.
  bool whole_disk = false;
};

struct Report {
  std::string version;         // from "Zandrel, version 1.0.": "1.0"; "" without a banner
  std::string notice;          // the banner's second line
  std::string os;              // the operating-system line after "OS:  "; "" before it
  std::optional<DiskLine> disk;
  std::optional<RangeLine> range;
  std::vector<LabelBlock> labels;
  std::vector<SuperblockEntry> superblocks;  // in the order met
  std::vector<SearchedLine> searched;
  bool no_disklabels_found = false;
  bool unreadable_sectors = false;
  Outcome outcome = Outcome::kComplete;
  std::vector<std::string> messages;  // a refusal's lines, one or more
  int outcome_line = 0;               // the line of the first message, "Disk timeout." or 0
  // The screen's line about the report file.
  std::string report_file;
  bool report_file_told = false;         // the screen's last line said where the report went
  bool report_file_appended = false;     // and that it was appended to (only when told)
  bool report_file_write_error = false;  // the screen said "Error writing NAME"
  int lines = 0;               // lines read
  int crlf_lines = 0;          // of them, those that ended with CR LF
  std::optional<ScanDetail> scan;  // set by the scan itself, never by the reader
};

}  // namespace zandrel::document
