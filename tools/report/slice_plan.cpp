// Judges each slice a report gives: its start, length and type from its label's rows, or,
// where the label is gone, from the primary superblocks of its file systems.
#include "tools/report/slice_plan.h"

#include <algorithm>
#include <cstdio>

#include "hw/disklabel.h"

namespace zandrel::readback {
namespace {

constexpr int kMbrEntries = 4;
// An MBR entry holds its start and size in 32 bits: no slice of it ends past 2^32 sectors.
constexpr std::int64_t kMbrSectorsLimit = std::int64_t{1} << 32;
constexpr int kRawPartition = 3;  // row 3, partition c
constexpr int kWholeDiskRow = 4;  // row 4, d: the whole disk in NetBSD's labels
constexpr std::int64_t kSectorBytes = 512;
// A UFS1 primary superblock lies this many sectors into its file system; the report's
// "minus 16" is that file system's start.
constexpr std::int64_t kUfs1PrimarySectors = 16;
// OpenBSD marks its labels of 48-bit sectors, which keep the bounds of its area, so.
constexpr std::int64_t kOpenBsdLabelVersion = 1;
// A rebuilt label's partitions: c and d are the whole slice and the whole disk as
// util-linux fdisk makes them, b the swap partition by custom, given last.
constexpr std::string_view kRebuiltLetters = "aefghb";

bool IsBsdType(int type) { return type == kFreeBsdType || type == kOpenBsdType || type == kNetBsdType; }

std::string Hex(std::int64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string Span(std::int64_t start, std::int64_t end) {
  return "LBA " + std::to_string(start) + " to " + std::to_string(end - 1);
}

std::string RowName(const PartitionRow& row) {
  return "row " + std::to_string(row.n) + " (" + std::string(1, static_cast<char>('a' + row.n - 1)) +
         ", line " + std::to_string(row.line) + ")";
}

// A used row where it lies on the disk.
struct RowSpan {
  const PartitionRow* row = nullptr;
  std::int64_t start = 0;
  std::int64_t size = 0;
  std::int64_t End() const { return start + size; }
};

// A superblock the report or the document shows, with what its file system's place needs.
struct Sighting {
  std::int64_t sector = 0;  // its first sector
  int ufs = 1;
  std::int64_t start = 0;   // where its file system begins, were it the primary
  std::int64_t bsize = 0;
  std::int64_t fsize = 0;   // the document's; in a text, bsize / 8 (fsize_assumed)
  bool fsize_assumed = false;
  std::int64_t size = 0;    // fs_size, fragments
  std::int64_t sblkno = 0;
  std::int64_t sbsize = 0;  // a text's, which its copies share
  bool exact = false;       // the scan's document: fs_id tells the file system
  std::uint32_t id[2] = {0, 0};
  bool usable = false;      // its sizes make a file system
  bool block = false;       // a superblock block of the report, or one the report leaves out
  std::string where;        // "report line 25", "the superblock at LBA 5000 (the scan's document)"
  std::string mount;
  std::int64_t Sectors() const { return size * fsize / kSectorBytes; }
};

bool PowerOfTwoWithin(std::int64_t value, std::int64_t least, std::int64_t most) {
  if (value < least || value > most) return false;
  return (value & (value - 1)) == 0;
}

// Every superblock with the figures its file system's place needs; a copy line has those of
// the block before it, which it equals.
std::vector<Sighting> Sightings(const Report& report) {
  std::vector<Sighting> all;
  const SuperblockEntry* block = nullptr;
  for (const SuperblockEntry& entry : report.superblocks) {
    if (entry.kind == SuperblockKind::kSuperblock) block = &entry;
    const SuperblockEntry* fields =
        entry.kind == SuperblockKind::kCopy ? block : entry.kind == SuperblockKind::kSuperblock ? &entry : nullptr;
    Sighting sighting;
    sighting.block = entry.kind != SuperblockKind::kCopy;
    sighting.where = entry.kind == SuperblockKind::kUnlisted
                         ? "the superblock at LBA " + std::to_string(entry.sector.value_or(0)) +
                               " (the scan's document)"
                         : "report line " + std::to_string(entry.line);
    if (entry.detail && entry.sector) {
      const document::SuperblockDetail& fs = *entry.detail;
      sighting.sector = *entry.sector;
      sighting.ufs = fs.ufs;
      sighting.start = fs.fs_start;
      sighting.bsize = fs.bsize;
      sighting.fsize = fs.fsize;
      sighting.size = fs.size_fragments;
      sighting.sblkno = fs.sblkno.value_or(fields && fields->sblkno ? *fields->sblkno : 0);
      sighting.exact = true;
      sighting.id[0] = fs.id[0];
      sighting.id[1] = fs.id[1];
      sighting.mount = fs.mount;
      // A big-endian file system is no PC's; its bytes would mislead the sizes anyway.
      sighting.usable = fs.sound && !fs.big_endian && sighting.sblkno > 0;
    } else if (fields && entry.location && fields->size && fields->bsize && fields->sblkno &&
               fields->sbsize) {
      sighting.sector = *entry.location + kUfs1PrimarySectors;
      sighting.start = *entry.location;
      sighting.bsize = *fields->bsize;
      sighting.fsize = sighting.bsize / 8;  // newfs's default: 8 fragments to a block
      sighting.fsize_assumed = true;
      sighting.size = *fields->size;
      sighting.sblkno = *fields->sblkno;
      sighting.sbsize = *fields->sbsize;
      if (entry.kind == SuperblockKind::kSuperblock) sighting.mount = entry.mount;
      sighting.usable = PowerOfTwoWithin(sighting.bsize, 8 * kSectorBytes, 65536) &&
                        sighting.size > 0 && sighting.sblkno > 0 && sighting.sbsize > 0;
    } else {
      continue;
    }
    all.push_back(sighting);
  }
  return all;
}

bool SameFileSystem(const Sighting& a, const Sighting& b) {
  if (a.ufs != b.ufs || a.size != b.size || a.bsize != b.bsize || a.sblkno != b.sblkno) return false;
  if (a.exact && b.exact) return a.fsize == b.fsize && a.id[0] == b.id[0] && a.id[1] == b.id[1];
  return a.sbsize == b.sbsize;
}

// The first cylinder group begins where its file system does, and its copy of the
// superblock lies sblkno fragments into it: where that copy is, the superblock sblkno x
// fsize bytes before it is the primary, and its file system begins `start`.
std::int64_t FirstCopySector(const Sighting& primary) {
  return primary.start + primary.sblkno * primary.fsize / kSectorBytes;
}

class Planner {
 public:
  Planner(const Report& report, const ProposalOptions& options)
      : report_(report), options_(options) {}

  SlicePlan Plan() {
    if (!report_.disk || report_.disk->cylinders <= 0 || report_.disk->heads <= 0 ||
        report_.disk->sectors <= 0) {
      Say("The report holds no scan of a disk (its run ended before the scan): nothing to propose.");
      return std::move(plan_);
    }
    plan_.scanned = true;
    DiskLimits();
    mbr_known_ = options_.mbr && options_.mbr->has_table;
    if (!options_.mbr) {
      Say("No --mbr: the MBR is taken as lost, and the table below replaces whatever is there.");
      Say("Where the disk still has a table, give it (sfdisk --dump) with --mbr: else its entries");
      Say("are lost, and a label nested in one of them is proposed as a slice.");
    } else if (!options_.mbr->has_table) {
      Say("The first sector given with --mbr holds no table (all zero): the MBR is lost.");
    }
    for (const LabelBlock& label : report_.labels) plan_.slices.push_back(Judge(label));
    Rebuild();
    ResolveOpenEnds();
    for (SliceCandidate& slice : plan_.slices) EndWithinTheDisk(slice);
    ChooseTypes();
    RefuseOverlaps();
    RefuseBeyondFour();
    KeptFaults();
    return std::move(plan_);
  }

 private:
  void Say(const std::string& comment) { plan_.comments.push_back(comment); }

  void DiskLimits() {
    const DiskLine& disk = *report_.disk;
    const std::int64_t cylinder = disk.heads * disk.sectors;
    geometry_sectors_ = disk.cylinders * cylinder;
    const std::string disk_line = "Report line " + std::to_string(disk.line) + " (the disk line): ";
    const std::optional<std::int64_t> scanned =
        report_.scan ? report_.scan->disk_sectors : std::optional<std::int64_t>();
    if (options_.disk_sectors) {
      limit_ = *options_.disk_sectors;
      exact_limit_ = true;
      Say(disk_line + "the geometry holds " + std::to_string(geometry_sectors_) +
          " sectors; the disk has " + std::to_string(limit_) + " (--sectors).");
      if (scanned && *scanned != limit_) {
        Say("The scan's document gives the disk " + std::to_string(*scanned) +
            " sectors; --sectors is taken.");
      }
    } else if (scanned && *scanned > 0) {
      limit_ = *scanned;
      exact_limit_ = true;
      Say(disk_line + "the geometry holds " + std::to_string(geometry_sectors_) +
          " sectors; the disk has " + std::to_string(limit_) + " (the scan's document).");
    } else {
      // The BIOS counts whole cylinders of the disk's size; the rest of one more may exist.
      limit_ = geometry_sectors_ + cylinder;
      Say(disk_line + std::to_string(disk.cylinders) + " x " + std::to_string(disk.heads) +
          " x " + std::to_string(disk.sectors) + " = " + std::to_string(geometry_sectors_) +
          " sectors; the disk may hold up to one cylinder more,");
      Say("up to " + std::to_string(limit_) +
          " sectors: give its true size with --sectors (blockdev --getsz DEVICE).");
    }
    if (report_.range && (report_.range->start_cylinder != 0 ||
                          report_.range->end_cylinder != disk.cylinders - 1)) {
      Say("Report line " + std::to_string(report_.range->line) + ": the scan searched cylinders " +
          std::to_string(report_.range->start_cylinder) + " to " +
          std::to_string(report_.range->end_cylinder) + " only; labels elsewhere were not seen.");
    }
    if (report_.outcome == Outcome::kTimeOut) {
      Say("Report line " + std::to_string(report_.outcome_line) +
          ": the scan ended with \"Disk timeout.\"; labels after it were not seen.");
    }
    for (const LabelBlock& label : report_.labels) {
      if (label.lba && *label.lba <= 1 && dedicated_line_ == 0) dedicated_line_ = label.line;
    }
  }

  const MbrEntry* Containing(std::int64_t sector) const {
    if (!options_.mbr) return nullptr;
    for (const MbrEntry& entry : options_.mbr->entries) {
      if (sector >= entry.start && sector < entry.start + entry.size) return &entry;
    }
    return nullptr;
  }

  static const PartitionRow* Row(const LabelBlock& label, int n) {
    for (const PartitionRow& row : label.rows) {
      if (row.n == n && row.lba && row.num && *row.num > 0) return &row;
    }
    return nullptr;
  }

  // The rule the scan's document states too (disklabel::RowsCountFromSlice), on the rows
  // the report shows: a row whose numbers are dash marks plays no part.
  bool RowsCountFromSlice(const LabelBlock& label, std::int64_t slice) const {
    std::vector<disklabel::RowExtent> rows;
    for (const PartitionRow& row : label.rows) {
      if (!row.lba || !row.num) continue;
      rows.push_back({static_cast<std::uint8_t>(row.n), *row.lba, *row.num});
    }
    return disklabel::RowsCountFromSlice(slice, limit_, rows.data(), rows.size());
  }

  // The used rows where they lie on the disk.
  static std::vector<RowSpan> Spans(const LabelBlock& label, bool relative, std::int64_t slice) {
    std::vector<RowSpan> spans;
    for (const PartitionRow& row : label.rows) {
      if (!row.lba || !row.num || *row.num <= 0) continue;
      spans.push_back({&row, *row.lba + (relative ? slice : 0), *row.num});
    }
    return spans;
  }

  // A row that is no partition of its own: c, the raw partition, and a row from the disk's
  // LBA 0 in a label that counts from the disk (the whole disk: OpenBSD's c, NetBSD's d).
  static bool Raw(const RowSpan& span, bool relative) {
    return span.row->n == kRawPartition || (!relative && span.start == 0);
  }

  // Whether a row from LBA 0 is the whole disk: its size is the disk's (--sectors or the
  // scan's document), or without them one the report's geometry allows.
  bool WholeDisk(const RowSpan& span) const {
    if (span.start != 0) return false;
    if (exact_limit_) return span.size == limit_;
    return span.size >= geometry_sectors_ && span.size <= limit_;
  }

  SliceCandidate Judge(const LabelBlock& label) {
    SliceCandidate candidate;
    candidate.label = &label;
    candidate.name = "the label on line " + std::to_string(label.line);
    open_ends_.push_back(std::nullopt);
    forms_.push_back(Form::kUnknown);
    if (JudgedByPlace(label, candidate)) return candidate;
    const std::int64_t slice = *label.lba;
    const bool relative = RowsCountFromSlice(label, slice);
    const std::vector<RowSpan> spans = Spans(label, relative, slice);
    if (RefusedAsRawOnly(spans, relative, candidate)) return candidate;
    candidate.notes.push_back("Report line " + std::to_string(label.line) +
                              " (a label line): the label lies in LBA " + std::to_string(slice + 1) +
                              ", the slice's second sector, so the slice starts at " +
                              std::to_string(slice) + ".");
    if (SizedByRawRow(label, slice, relative, candidate)) return candidate;
    SizeFromRows(label, slice, spans, candidate);
    return candidate;
  }

  // Where the label lies, when that decides: no LBA, a dedicated disk or a label within one,
  // or a sector in an entry of the MBR (a slice kept, or a label of another's). Whether it did.
  bool JudgedByPlace(const LabelBlock& label, SliceCandidate& candidate) const {
    if (!label.lba) {
      candidate.refusal = "its LBA is too wide for its column (the dash mark)";
      return true;
    }
    const std::int64_t slice = *label.lba;
    candidate.start = slice;
    if (slice <= 1) {
      candidate.refusal = "the label lies in LBA " + std::to_string(slice + 1) +
                          ", the disk's own start: a dedicated disk, which needs no MBR entry "
                          "(an MBR written there would overwrite its boot block); write no table";
      return true;
    }
    if (dedicated_line_ != 0) {
      candidate.refusal = "the disk is dedicated (the label on line " + std::to_string(dedicated_line_) +
                          "); this label lies within it";
      return true;
    }
    if (const MbrEntry* entry = Containing(slice + 1)) {
      if (!IsBsdType(entry->type)) {
        candidate.refusal = "nested: its sector, LBA " + std::to_string(slice + 1) +
                            ", lies in the MBR's " + EntryName(*entry) +
                            ", which is no BSD slice; a label a tool nested there, left as it is";
        return true;
      }
      if (entry->start != slice) {
        candidate.refusal = "its sector lies inside the MBR's BSD " + EntryName(*entry) +
                            ", which starts elsewhere: a copy of a label, or a label within a slice";
        return true;
      }
      candidate.kept = true;
      candidate.size = entry->size;
      candidate.refusal = "the MBR's " + EntryName(*entry) + " is this slice already: kept";
      return true;
    }
    return false;
  }

  // With the MBR unknown, a label of only the whole slice or the whole disk is refused, as a
  // tool that nests a label in another system's partition makes it. Whether it was.
  bool RefusedAsRawOnly(const std::vector<RowSpan>& spans, bool relative,
                        SliceCandidate& candidate) const {
    if (!mbr_known_ && !spans.empty() &&
        std::all_of(spans.begin(), spans.end(), [relative](const RowSpan& span) { return Raw(span, relative); })) {
      std::string rows;
      for (const RowSpan& span : spans) rows += (rows.empty() ? "" : " and ") + RowName(*span.row);
      candidate.refusal = "it describes no file system: its only " +
                          std::string(spans.size() == 1 ? "row is " : "rows are ") +
                          (rows.empty() ? std::string("none") : rows) +
                          ", the whole slice or the whole disk, as a tool that nests a label in "
                          "another system's partition makes it (util-linux fdisk makes c and d); "
                          "with the MBR unknown it is no slice to write: give the table with "
                          "--mbr, whose entries decide";
      return true;
    }
    return false;
  }

  // The slice's size from row c, where c starts at the slice or counts from it; the label's
  // form as c shows it. Whether c gave the size.
  bool SizedByRawRow(const LabelBlock& label, std::int64_t slice, bool relative,
                     SliceCandidate& candidate) {
    const PartitionRow* c = Row(label, kRawPartition);
    // The rows' form says which BSD made the label, and so the slice's type (ChooseTypes).
    if (c && *c->lba == slice) {
      candidate.size = *c->num;
      candidate.notes.push_back("Its size is the Num of " + RowName(*c) +
                                ": partition c, the whole slice in FreeBSD's and NetBSD's labels;");
      candidate.notes.push_back("check that row 3 shows Offset 0.");
      const PartitionRow* d = Row(label, kWholeDiskRow);
      const bool netbsd = d && WholeDisk({d, *d->lba, *d->num});
      forms_.back() = netbsd ? Form::kNetBsd : Form::kOldFreeBsd;
      return true;
    }
    if (c && *c->num < geometry_sectors_ && relative) {
      candidate.size = *c->num;
      candidate.notes.push_back("Its size is the Num of " + RowName(*c) +
                                ", which starts at LBA 0, is smaller than the disk and fits behind");
      candidate.notes.push_back("the slice's start: the rows count from the slice (offsets relative to it), c being");
      candidate.notes.push_back("the whole slice; check that the other rows count from it too.");
      forms_.back() = Form::kFreeBsd;
      return true;
    }
    forms_.back() = c && *c->lba == 0 ? Form::kOpenBsd : Form::kUnknown;
    return false;
  }

  // The slice's size from rows that count from the disk, or its refusal when none gives it.
  void SizeFromRows(const LabelBlock& label, std::int64_t slice, const std::vector<RowSpan>& spans,
                    SliceCandidate& candidate) {
    // The rows count from the disk: the slice ends where the last row within it does, or
    // further, where the label's own bounds or a row of the whole disk say.
    const RowSpan* last = nullptr;
    for (const RowSpan& span : spans) {
      if (span.start < slice) continue;
      if (!last || span.End() > last->End()) last = &span;
    }
    if (!last) {
      candidate.refusal = "no row gives the slice's length: row 3 (c) neither starts at the "
                          "slice nor counts from it, and no row starts within the slice";
      return;
    }
    candidate.size = last->End() - slice;
    const std::string last_row = RowName(*last->row) + " ends, at LBA " + std::to_string(last->End() - 1);
    if (const std::optional<std::int64_t> bend = OpenBsdBounds(label, slice)) {
      if (*bend >= last->End()) {
        candidate.size = *bend - slice;
        candidate.notes.push_back("Its end is the label's own bound of the OpenBSD area (d_bend, the scan's");
        candidate.notes.push_back("document): LBA " + std::to_string(*bend - 1) + "; the rows hold absolute offsets.");
      } else {
        candidate.notes.push_back("The label's own bound of the OpenBSD area (d_bend) ends at LBA " +
                                  std::to_string(*bend - 1) + ", before " + last_row + ":");
        candidate.notes.push_back("the slice ends with that row; check the label.");
      }
      return;
    }
    const RowSpan* whole = nullptr;
    for (const RowSpan& span : spans) {
      if ((span.row->n == kRawPartition || span.row->n == kWholeDiskRow) && WholeDisk(span)) {
        whole = &span;
        break;
      }
    }
    if (whole) {
      // ResolveOpenEnds: to the next slice found or the disk's end, past the last row.
      open_ends_.back() = OpenEnd{whole->End(), RowName(*whole->row), last_row};
      return;
    }
    candidate.notes.push_back("Its size is derived from the rows, which hold absolute offsets (as "
                              "OpenBSD's and NetBSD's do):");
    candidate.notes.push_back("the slice ends where " + last_row +
                              "; check that no partition of the slice lies beyond it.");
  }

  // The end of the OpenBSD area that a label of OpenBSD's keeps (the scan's document),
  // where it bounds this slice: the area begins at the slice and ends within the disk.
  std::optional<std::int64_t> OpenBsdBounds(const LabelBlock& label, std::int64_t slice) const {
    if (!label.detail || !label.detail->version || !label.detail->bstart || !label.detail->bend) {
      return std::nullopt;
    }
    const document::LabelDetail& detail = *label.detail;
    if (*detail.version != kOpenBsdLabelVersion || *detail.bstart != slice ||
        *detail.bend <= slice || *detail.bend > limit_) {
      return std::nullopt;
    }
    return *detail.bend;
  }

  // The starts of every other slice found: the labels', the kept entries', the rebuilt ones'.
  std::optional<std::int64_t> NextStart(std::size_t self) const {
    std::optional<std::int64_t> next;
    const std::int64_t start = plan_.slices[self].start;
    const auto consider = [&](std::int64_t other) {
      if (other > start && (!next || other < *next)) next = other;
    };
    for (std::size_t i = 0; i < plan_.slices.size(); ++i) {
      if (i == self) continue;
      const SliceCandidate& other = plan_.slices[i];
      if (other.label ? other.label->lba.has_value() : true) consider(other.start);
    }
    if (options_.mbr) {
      for (const MbrEntry& entry : options_.mbr->entries) consider(entry.start);
    }
    return next;
  }

  // A label whose c or d is the whole disk: its slice runs from the label line to the next
  // slice found or the disk's end, and never ends before a row does.
  void ResolveOpenEnds() {
    for (std::size_t i = 0; i < open_ends_.size(); ++i) {
      if (!open_ends_[i] || !plan_.slices[i].Proposed()) continue;
      SliceCandidate& slice = plan_.slices[i];
      const OpenEnd& open = *open_ends_[i];
      const std::optional<std::int64_t> next = NextStart(i);
      std::int64_t end = open.disk_end;
      std::string why = "the disk's end, where " + open.whole_row + ", the whole disk, ends";
      if (next && *next < end) {
        end = *next;
        why = "the next slice found, at LBA " + std::to_string(*next);
      }
      slice.notes.push_back("The rows hold absolute offsets and " + open.whole_row +
                            " is the whole disk (OpenBSD's c, NetBSD's d):");
      if (end < slice.End()) {
        slice.notes.push_back("the slice would end before " + why + ", but " + open.last_row +
                              ", so it ends there.");
        continue;
      }
      slice.size = end - slice.start;
      slice.notes.push_back("the slice runs to " + why + ".");
    }
  }

  void EndWithinTheDisk(SliceCandidate& slice) const {
    if (!slice.Proposed() || slice.kept) return;
    if (slice.End() > limit_) {
      slice.refusal = "its slice, " + Span(slice.start, slice.End()) + ", runs past the disk's end (" +
                      std::to_string(limit_) + " sectors" +
                      (exact_limit_ ? options_.disk_sectors ? ", --sectors" : ", the scan's document"
                                    : " at most, by the report's geometry") +
                      ")";
      return;
    }
    if (slice.End() > kMbrSectorsLimit) {
      slice.refusal = "its slice, " + Span(slice.start, slice.End()) +
                      ", ends past 2^32 sectors (2 TiB), which an MBR entry's 32-bit start and "
                      "size cannot describe: such a disk's slices need a GPT partition table";
      return;
    }
    if (!slice.label) return;  // its notes say where it ends
    if (slice.End() > geometry_sectors_ && !exact_limit_) {
      slice.notes.push_back("It ends at LBA " + std::to_string(slice.End() - 1) +
                            ", past the geometry's last whole cylinder: check the disk's size.");
    } else {
      slice.notes.push_back("It ends at LBA " + std::to_string(slice.End() - 1) + ", within the disk.");
    }
  }

  // The rows' form names the BSD whose slice type reads them where the label says: util-linux
  // reads an a5 slice's label as counting from the slice when its c begins at 0, and a6's and
  // a9's from the disk, as OpenBSD and NetBSD do.
  void ChooseTypes() {
    std::size_t label_index = 0;
    for (SliceCandidate& slice : plan_.slices) {
      std::string rule;
      if (slice.label) {
        const std::size_t index = label_index++;
        if (!slice.Proposed()) continue;
        rule = TypeOfLabelsForm(slice, index);
      } else {
        if (!slice.Proposed() || slice.kept) continue;
        slice.type = kFreeBsdType;
        rule = "superblocks do not say which BSD made the file systems; the rebuilt label counts from\n"
               "the disk with c the whole slice, as FreeBSD's before 5.0, which FreeBSD and util-linux\n"
               "read so: a5 (a9 for NetBSD)";
      }
      NoteType(slice, rule);
    }
  }

  // Sets the type of the slice of the label_index-th label from its rows' form; returns the
  // rule that chose it, in lines.
  std::string TypeOfLabelsForm(SliceCandidate& slice, std::size_t label_index) const {
    const Form form = forms_.size() > label_index ? forms_[label_index] : Form::kUnknown;
    std::string rule;
    switch (form) {
      case Form::kFreeBsd:
        slice.type = kFreeBsdType;
        rule = "c begins at offset 0 and the rows count from the slice: FreeBSD's form since 5.0 (or a\n"
               "disk's label copied into a slice, as OpenBSD's floppy): a5, under which FreeBSD and\n"
               "util-linux read the rows from the slice (a6 and a9 have them read from the disk's start)";
        break;
      case Form::kOldFreeBsd:
        slice.type = kFreeBsdType;
        rule = "c is the slice, at its start, and no d is the whole disk: FreeBSD's form before 5.0: a5\n"
               "(NetBSD's has d the whole disk as well; write a9 if NetBSD made it)";
        break;
      case Form::kNetBsd:
        slice.type = kNetBsdType;
        rule = "c is the slice, at its start, and d the whole disk from LBA 0: NetBSD's form: a9\n"
               "(write a5 if FreeBSD or util-linux fdisk made the label, whose d is the disk too)";
        break;
      case Form::kOpenBsd:
        slice.type = kOpenBsdType;
        rule = "c begins at LBA 0, the disk's start, and the rows count from the disk: OpenBSD's form:\n"
               "a6, under which OpenBSD and util-linux read the rows from the disk's start (under a5\n"
               "util-linux would read them from the slice's, each row shifted by the slice's start)";
        break;
      case Form::kUnknown:
        slice.type = kFreeBsdType;
        rule = "the rows do not say which BSD made the label (no c at the slice, at 0 or from the\n"
               "disk's start): a5, FreeBSD's; write a6 for OpenBSD or a9 for NetBSD";
        break;
    }
    return rule;
  }

  // The type's note, and --type's where it asks for another, then the rule's lines.
  void NoteType(SliceCandidate& slice, const std::string& rule) const {
    if (options_.type && *options_.type != slice.type) {
      slice.notes.push_back("type=" + TypeText(*options_.type) + ", as --type asks; the rows say " +
                            TypeText(slice.type) + ":");
      slice.type = *options_.type;
    } else {
      slice.notes.push_back("type=" + TypeText(slice.type) + ":");
    }
    std::size_t at = 0;
    while (at <= rule.size()) {
      const std::size_t end = rule.find('\n', at);
      slice.notes.push_back(rule.substr(at, end == std::string::npos ? std::string::npos : end - at) +
                            (end == std::string::npos ? "." : ""));
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }

  // Whether a file system's start lies where a label or a kept entry accounts for it: in a
  // label's own partition, within a slice whose extent its label states, within the rows a
  // label's slice reaches at least, or in a kept entry (but a BSD one that holds no label).
  bool Accounted(std::int64_t start) const {
    for (const SliceCandidate& slice : plan_.slices) {
      if (!slice.label || !slice.label->lba) continue;
      const LabelBlock& label = *slice.label;
      const bool relative = RowsCountFromSlice(label, *label.lba);
      for (const RowSpan& span : Spans(label, relative, *label.lba)) {
        if (!Raw(span, relative) && start >= span.start && start < span.End()) return true;
      }
      if (slice.size > 0 && !slice.kept && start >= slice.start && start < slice.End()) return true;
    }
    const MbrEntry* entry = Containing(start);
    return entry && (!IsBsdType(entry->type) || LabelAt(entry->start));
  }

  bool LabelAt(std::int64_t slice) const {
    return std::any_of(report_.labels.begin(), report_.labels.end(),
                       [slice](const LabelBlock& label) { return label.lba && *label.lba == slice; });
  }

  const MbrEntry* BsdEntryWithoutLabel(std::int64_t start) const {
    const MbrEntry* entry = Containing(start);
    return entry && IsBsdType(entry->type) && !LabelAt(entry->start) ? entry : nullptr;
  }

  // File systems whose label is gone: the primaries that no label accounts for, in runs
  // between the slices found, each run one slice (or the kept BSD entry it lies in).
  void Rebuild() {
    if (report_.range && report_.range->disklabels_only) {
      plan_.unused.push_back("The scan left out the superblocks (-SUPER): no lost label can be rebuilt from them.");
      return;
    }
    const std::vector<Sighting> sightings = Sightings(report_);
    const std::vector<Sighting> primaries = Primaries(sightings);
    NoteStraySuperblocks(sightings, primaries);
    // Runs: a label's slice start or a kept entry between two file systems parts them.
    std::vector<std::vector<std::size_t>> runs;
    const MbrEntry* run_entry = nullptr;
    std::vector<const MbrEntry*> entries;
    for (std::size_t i = 0; i < primaries.size(); ++i) {
      const MbrEntry* entry = BsdEntryWithoutLabel(primaries[i].start);
      bool parted = runs.empty() || entry != run_entry;
      if (!parted) {
        const std::int64_t from = primaries[runs.back().back()].start;
        const std::int64_t to = primaries[i].start;
        for (const SliceCandidate& slice : plan_.slices) {
          if (slice.label && slice.label->lba && *slice.label->lba > from && *slice.label->lba <= to) parted = true;
        }
        if (options_.mbr && !entry) {
          for (const MbrEntry& other : options_.mbr->entries) {
            if (other.start > from && other.start <= to) parted = true;
          }
        }
      }
      if (parted) {
        runs.emplace_back();
        entries.push_back(entry);
        run_entry = entry;
      }
      runs.back().push_back(i);
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
      plan_.slices.push_back(RebuiltSlice(primaries, runs[r], entries[r]));
    }
  }

  // The primary superblocks that no label accounts for, each with a copy where its first
  // cylinder group's lies (whose names go to copies_, in the same order).
  std::vector<Sighting> Primaries(const std::vector<Sighting>& sightings) {
    std::vector<Sighting> primaries;
    for (const Sighting& sighting : sightings) {
      if (!sighting.usable || sighting.start < 0) continue;
      const std::int64_t copy = FirstCopySector(sighting);
      if (copy <= sighting.sector) continue;
      const auto found = std::find_if(sightings.begin(), sightings.end(), [&](const Sighting& other) {
        return other.sector == copy && SameFileSystem(sighting, other);
      });
      if (found == sightings.end() || Accounted(sighting.start)) continue;
      primaries.push_back(sighting);
      copies_.push_back(found->where);
    }
    return primaries;
  }

  // A superblock in no label that is no primary: a backup, whose "minus 16" is no start,
  // or (in a text) one whose fragments are not bsize / 8.
  void NoteStraySuperblocks(const std::vector<Sighting>& sightings,
                            const std::vector<Sighting>& primaries) {
    for (const Sighting& sighting : sightings) {
      if (!sighting.block || !sighting.usable || Accounted(sighting.start)) continue;
      const bool inside = std::any_of(primaries.begin(), primaries.end(), [&](const Sighting& fs) {
        return sighting.sector >= fs.start && sighting.sector < fs.start + fs.Sectors();
      });
      if (inside) continue;
      plan_.unused.push_back(
          sighting.where + ": a superblock in no label, and no primary: no copy of it lies where its "
          "first cylinder group's would, LBA " + std::to_string(FirstCopySector(sighting)) +
          (sighting.fsize_assumed ? " (with fsize " + std::to_string(sighting.fsize) +
                                        ", bsize / 8; the scan's document, zandrel --json, has the "
                                        "fragment size)"
                                  : "") +
          "; a backup's location is not its file system's start (man zandrel, RESCUE).");
    }
  }

  SliceCandidate RebuiltSlice(const std::vector<Sighting>& primaries,
                              const std::vector<std::size_t>& run, const MbrEntry* entry) {
    SliceCandidate slice;
    const Sighting& first = primaries[run.front()];
    slice.entry = entry;
    slice.kept = entry != nullptr;
    slice.start = entry ? entry->start : first.start;
    slice.name = "the slice rebuilt at LBA " + std::to_string(slice.start);
    for (std::size_t k = 0; k < run.size(); ++k) {
      slice.partitions.push_back(RebuiltPartitionOf(primaries[run[k]], k, copies_[run[k]]));
    }
    const RebuiltPartition& last = slice.partitions.back();
    const std::int64_t end = entry ? entry->start + entry->size : last.start + last.size;
    slice.size = end - slice.start;
    std::string listed;
    for (const RebuiltPartition& partition : slice.partitions) {
      listed += std::string(listed.empty() ? "" : ", ") + partition.primary;
    }
    slice.notes.push_back("The primary superblocks of " + std::to_string(run.size()) + " file system" +
                          (run.size() == 1 ? "" : "s") + " (" + listed + ") lie in no label:");
    slice.notes.push_back("the label of their slice is gone, and zandrel-report --fdisk or --disklabel "
                          "rebuilds it.");
    if (entry) {
      slice.notes.push_back("The slice is the MBR's " + EntryName(*entry) + ", kept.");
    } else {
      slice.notes.push_back("The slice begins at the first file system's start, LBA " +
                            std::to_string(slice.start) + ", as newfs leaves partition a,");
      slice.notes.push_back("and ends where the last one ends, at LBA " + std::to_string(end - 1) + ".");
    }
    for (const RebuiltPartition& partition : slice.partitions) {
      for (const std::string& note : PartitionNotes(partition)) slice.notes.push_back(note);
    }
    for (const std::string& note : GapNotes(slice)) slice.notes.push_back(note);
    slice.refusal = RebuiltRefusal(slice, end);
    return slice;
  }

  // The partition of the k-th file system of a rebuilt label, whose primary superblock is
  // `fs` and whose first cylinder group's copy is `copy`.
  static RebuiltPartition RebuiltPartitionOf(const Sighting& fs, std::size_t k,
                                             const std::string& copy) {
    RebuiltPartition partition;
    partition.letter = k < kRebuiltLetters.size() ? kRebuiltLetters[k] : '?';
    partition.start = fs.start;
    partition.size = fs.Sectors();
    partition.ufs = fs.ufs;
    partition.bsize = fs.bsize;
    partition.fsize = fs.fsize;
    partition.fsize_assumed = fs.fsize_assumed;
    partition.primary = fs.where;
    partition.copy = copy;
    partition.mount = fs.mount;
    return partition;
  }

  // Why the rebuilt `slice`, which ends before `end`, cannot be proposed; empty where it can.
  std::string RebuiltRefusal(const SliceCandidate& slice, std::int64_t end) const {
    if (slice.start <= 1) {
      return "its first file system begins at LBA " + std::to_string(slice.start) +
             ", where a dedicated disk's label lies: no MBR entry, and no slice to rebuild";
    }
    if (slice.partitions.size() > kRebuiltLetters.size()) {
      return std::to_string(slice.partitions.size()) + " file systems, more than the " +
             std::to_string(kRebuiltLetters.size()) +
             " partitions a rebuilt label gives them (a, e to h, b)";
    }
    for (std::size_t k = 0; k < slice.partitions.size(); ++k) {
      const RebuiltPartition& partition = slice.partitions[k];
      const std::int64_t partition_end = partition.start + partition.size;
      const std::string name = "the file system of " + partition.primary + " (" +
                               Span(partition.start, partition_end) + ")";
      if (k + 1 < slice.partitions.size() && partition_end > slice.partitions[k + 1].start) {
        return name + " runs past the next one's start, LBA " +
               std::to_string(slice.partitions[k + 1].start) +
               ": one of them is no file system of this slice, or a length is wrong; "
               "decide by hand";
      }
      if (partition_end > end || partition_end > limit_) {
        return name + " runs past " +
               (partition_end > end ? "its slice's end, LBA " + std::to_string(end - 1)
                                    : "the disk's end (" + std::to_string(limit_) + " sectors)");
      }
    }
    return "";
  }

  // Two slices that share a sector cannot both be slices; nor can one that meets an entry
  // the MBR keeps (but the entry that is the slice itself).
  void RefuseOverlaps() {
    std::vector<SliceCandidate>& slices = plan_.slices;
    std::vector<std::string> reasons(slices.size());
    for (std::size_t i = 0; i < slices.size(); ++i) {
      if (!slices[i].refusal.empty() || slices[i].kept) continue;
      for (std::size_t j = 0; j < slices.size(); ++j) {
        if (i == j || !slices[j].refusal.empty() || (slices[j].kept && !slices[j].entry)) continue;
        if (slices[i].start < slices[j].End() && slices[j].start < slices[i].End()) {
          reasons[i] = "its slice, " + Span(slices[i].start, slices[i].End()) + ", overlaps that of " +
                       slices[j].name + ", " + Span(slices[j].start, slices[j].End()) +
                       ": at most one of them is a slice; decide by hand";
          break;
        }
      }
      if (!reasons[i].empty() || !options_.mbr) continue;
      for (const MbrEntry& entry : options_.mbr->entries) {
        if (slices[i].start < entry.start + entry.size && entry.start < slices[i].End()) {
          reasons[i] = "its slice, " + Span(slices[i].start, slices[i].End()) +
                       ", overlaps the MBR's " + EntryName(entry);
          break;
        }
      }
    }
    for (std::size_t i = 0; i < slices.size(); ++i) {
      if (!reasons[i].empty()) slices[i].refusal = reasons[i];
    }
  }

  int KeptEntries() const { return options_.mbr ? static_cast<int>(options_.mbr->entries.size()) : 0; }

  void RefuseBeyondFour() {
    const int proposed = static_cast<int>(std::count_if(
        plan_.slices.begin(), plan_.slices.end(),
        [](const SliceCandidate& slice) { return slice.Proposed() && !slice.kept; }));
    const int total = KeptEntries() + proposed;
    if (total <= kMbrEntries) return;
    for (SliceCandidate& slice : plan_.slices) {
      if (!slice.Proposed() || slice.kept) continue;
      slice.refusal = "the table would hold " + std::to_string(total) +
                      " entries, more than the four an MBR has (" + std::to_string(KeptEntries()) +
                      " kept from the MBR); no slice is proposed, since which to leave out "
                      "is for a person to decide";
    }
  }

  // What in the kept entries sfdisk would refuse the whole script for, judged as a proposed
  // slice is: the MBR's own sector, the disk's end (where it is known), each other.
  void KeptFaults() {
    if (!options_.mbr) return;
    const std::vector<MbrEntry>& entries = options_.mbr->entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const MbrEntry& entry = entries[i];
      if (entry.start < 1) {
        plan_.kept_faults.push_back(EntryName(entry) + " starts at LBA 0, the MBR's own sector");
      }
      if (exact_limit_ && entry.start + entry.size > limit_) {
        plan_.kept_faults.push_back(EntryName(entry) + " runs past the disk's end (" +
                                    std::to_string(limit_) + " sectors" +
                                    (options_.disk_sectors ? ", --sectors)" : ", the scan's document)"));
      }
      for (std::size_t j = i + 1; j < entries.size(); ++j) {
        const MbrEntry& other = entries[j];
        if (entry.start < other.start + other.size && other.start < entry.start + entry.size) {
          plan_.kept_faults.push_back(EntryName(entry) + " overlaps " + EntryName(other));
        }
      }
    }
  }

  enum class Form { kFreeBsd, kOldFreeBsd, kNetBsd, kOpenBsd, kUnknown };
  struct OpenEnd {
    std::int64_t disk_end = 0;  // where the row of the whole disk ends
    std::string whole_row;      // its name
    std::string last_row;       // "row 4 (d, line 22) ends, at LBA 229438"
  };

  const Report& report_;
  const ProposalOptions& options_;
  SlicePlan plan_;
  std::vector<Form> forms_;                      // each label's rows' form, by Judge
  std::vector<std::optional<OpenEnd>> open_ends_;  // each label's end still to find, by Judge
  std::vector<std::string> copies_;                // each primary's copy, where told
  std::int64_t geometry_sectors_ = 0;
  std::int64_t limit_ = 0;
  bool exact_limit_ = false;
  bool mbr_known_ = false;
  int dedicated_line_ = 0;
};

}  // namespace

SlicePlan PlanSlices(const Report& report, const ProposalOptions& options) {
  return Planner(report, options).Plan();
}

std::string TypeText(int type) { return Hex(type, 2); }

std::vector<std::string> PartitionNotes(const RebuiltPartition& partition) {
  const std::int64_t end = partition.start + partition.size;
  std::vector<std::string> notes = {
      std::string(1, partition.letter) + ": " + Span(partition.start, end) + ", " +
          std::to_string(partition.size) + " sectors: the UFS" + std::to_string(partition.ufs) +
          " file system of " + partition.primary + (partition.mount.empty() ? "" : ", last mounted on " + PrintableText(partition.mount)) + ",",
      "   its first cylinder group's copy at " + partition.copy + "; fragments of " +
          std::to_string(partition.fsize) + " bytes, blocks of " + std::to_string(partition.bsize) +
          (partition.fsize_assumed ? ";" : " (the scan's document)."),
  };
  if (partition.fsize_assumed) {
    notes.push_back("   the fragment size is assumed, bsize / 8 (newfs's default), as its copy's place bears out;");
    notes.push_back("   check: fsstat -o " + std::to_string(partition.start) +
                    " DISK | grep 'Fragment Size' (else the length is fs_size x that / 512).");
  }
  return notes;
}

std::vector<std::string> GapNotes(const SliceCandidate& slice) {
  std::vector<std::string> notes;
  std::int64_t at = slice.start;
  std::string after = "the slice's start";
  const auto gap = [&](std::int64_t until, const std::string& before) {
    if (until <= at) return;
    notes.push_back(Span(at, until) + ", " + std::to_string(until - at) +
                    (until - at == 1 ? " sector" : " sectors") + " between " + after +
                    " and " + before + ": no partition, left unused");
    notes.push_back("   (no superblock lies there; a swap partition has none).");
  };
  for (const RebuiltPartition& partition : slice.partitions) {
    gap(partition.start, std::string(1, partition.letter));
    at = std::max(at, partition.start + partition.size);
    after = std::string(1, partition.letter);
  }
  gap(slice.End(), "the slice's end");
  return notes;
}

std::string EntryName(const MbrEntry& entry) {
  return "entry " + std::to_string(entry.number) + " (" + entry.source + ", type " +
         Hex(entry.type, 2) + ", " + Span(entry.start, entry.start + entry.size) + ")";
}

std::string PrintableText(std::string_view text) {
  std::string printable;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      printable += "\\\\";
    } else if (c == '\n') {
      printable += "\\n";
    } else if (c == '\r') {
      printable += "\\r";
    } else if (c == '\t') {
      printable += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      printable += "\\x" + Hex(byte, 2);
    } else {
      printable += c;
    }
  }
  return printable;
}

}  // namespace zandrel::readback
