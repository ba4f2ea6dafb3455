// Turns the labels of a report into MBR entries for sfdisk, or says why a label gives none.
#include "tools/report/sfdisk_proposal.h"

#include <algorithm>
#include <cstdio>

#include "hw/disklabel.h"

namespace zandrel::readback {
namespace {

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kTableOffset = 446;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kDiskIdOffset = 440;
constexpr int kMbrEntries = 4;
constexpr int kGptProtective = 0xEE;
constexpr int kRawPartition = 3;  // row 3, partition c

bool IsBsdType(int type) { return type == 0xA5 || type == 0xA6 || type == 0xA9; }
// DOS's extended partition, by CHS and by LBA, and Linux's: they hold the logical partitions.
bool IsExtendedType(int type) { return type == 0x05 || type == 0x0F || type == 0x85; }

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string Hex(std::int64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

std::optional<int> TypeByte(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  if (text.empty() || text.size() > 2) return std::nullopt;
  int value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

MbrReadResult Refuse(std::string why) { return MbrReadResult{std::nullopt, std::move(why)}; }

// "0x5a4e4452": what sfdisk prints as an MBR's label-id and takes back.
bool IsDiskIdentifier(std::string_view text) {
  if (!text.starts_with("0x") || text.size() < 3 || text.size() > 10) return false;
  return std::all_of(text.begin() + 2, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

MbrReadResult ReadSector(std::string_view sector) {
  CurrentMbr mbr;
  const bool signed_sector = static_cast<unsigned char>(sector[510]) == 0x55 &&
                             static_cast<unsigned char>(sector[511]) == 0xAA;
  if (!signed_sector) return MbrReadResult{mbr, ""};  // all zero: the table is gone
  mbr.has_table = true;
  const std::uint32_t disk_id = Le32(sector, kDiskIdOffset);
  if (disk_id != 0) mbr.label_id = "0x" + Hex(disk_id, 8);
  for (int i = 0; i < kMbrEntries; ++i) {
    const std::size_t at = kTableOffset + kEntrySize * static_cast<std::size_t>(i);
    MbrEntry entry;
    entry.number = i + 1;
    entry.bootable = static_cast<unsigned char>(sector[at]) == 0x80;
    entry.type = static_cast<unsigned char>(sector[at + 4]);
    entry.start = Le32(sector, at + 8);
    entry.size = Le32(sector, at + 12);
    entry.source = "the first sector's entry " + std::to_string(i + 1);
    if (entry.type == kGptProtective) {
      return Refuse("entry " + std::to_string(i + 1) + " is GPT's protective entry (type ee): "
                    "a GPT disk, whose slices an MBR proposal cannot describe");
    }
    if (entry.type != 0 && entry.size != 0) mbr.entries.push_back(entry);
  }
  return MbrReadResult{mbr, ""};
}

// The table is written again whole, so what it cannot hold as it is, a proposal must not
// touch: an extended partition's logical partitions hang from a sector the new table's
// extended entry would have sfdisk write anew, empty.
MbrReadResult Checked(MbrReadResult read) {
  if (!read.mbr) return read;
  for (const MbrEntry& entry : read.mbr->entries) {
    if (entry.number > kMbrEntries) {
      return Refuse(entry.source + ": a logical partition; a proposal would rewrite them all, "
                    "which it does not do");
    }
  }
  std::vector<bool> taken(kMbrEntries + 1, false);
  for (const MbrEntry& entry : read.mbr->entries) {
    if (IsExtendedType(entry.type)) {
      return Refuse(entry.source + ": an extended partition (type " + Hex(entry.type, 2) +
                    "), which holds the logical partitions; a proposal would have sfdisk write "
                    "it anew and empty, which it does not do: write the slice by hand (fdisk)");
    }
    if (entry.number < 1) return Refuse(entry.source + ": an entry numbered 0");
    if (taken[static_cast<std::size_t>(entry.number)]) {
      return Refuse(entry.source + ": a second entry numbered " + std::to_string(entry.number));
    }
    taken[static_cast<std::size_t>(entry.number)] = true;
  }
  return read;
}

// "disk.img1 : start=          63, size=      131009, type=a5, bootable"
MbrReadResult ReadDump(std::string_view text) {
  CurrentMbr mbr;
  int line_number = 0;
  bool labelled = false;
  bool old_form = false;  // "Id=": the dumps of util-linux before 2.26, which had no label line
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    const std::string where = "line " + std::to_string(line_number);
    if (line.empty() || line.starts_with("#")) continue;
    const std::size_t colon = line.find(':');
    const std::size_t equals = line.find('=');
    if (colon != std::string::npos && (equals == std::string::npos || colon < equals) &&
        line.find(" : ") == std::string::npos) {
      const std::string key = Trim(std::string_view(line).substr(0, colon));
      const std::string value = Trim(std::string_view(line).substr(colon + 1));
      if (key == "label") {
        if (value != "dos") {
          return Refuse(where + ": a table of type \"" + PrintableText(value) +
                        "\", not an MBR (label: dos)");
        }
        labelled = true;
      } else if (key == "label-id") {
        if (!IsDiskIdentifier(value)) {
          return Refuse(where + ": label-id " + PrintableText(value) +
                        " is no MBR disk identifier (0x and up to 8 hexadecimal digits)");
        }
        mbr.label_id = value;
      } else if (key == "unit" && value != "sectors") {
        return Refuse(where + ": unit " + PrintableText(value) + ", not sectors");
      } else if (key == "sector-size" && value != "512") {
        return Refuse(where + ": sectors of " + PrintableText(value) +
                      " bytes; the report counts 512");
      }
      continue;
    }
    std::string fields = line;
    int number = static_cast<int>(mbr.entries.size()) + 1;
    const std::size_t separator = line.find(" : ");
    if (separator != std::string::npos) {
      const std::string name = Trim(std::string_view(line).substr(0, separator));
      std::size_t digits = name.size();
      while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
      if (const auto parsed = DecimalDigits(std::string_view(name).substr(digits))) {
        number = static_cast<int>(std::min<std::int64_t>(*parsed, 1000));
      }
      fields = line.substr(separator + 3);
    }
    MbrEntry entry;
    entry.number = number;
    entry.source = "dump " + where;
    bool has_start = false, has_size = false, has_type = false;
    std::string_view rest = fields;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string field = Trim(rest.substr(0, comma));
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
      const std::size_t is = field.find('=');
      const std::string key = Trim(std::string_view(field).substr(0, is));
      const std::string value =
          is == std::string::npos ? "" : Trim(std::string_view(field).substr(is + 1));
      if (key == "start") {
        const auto parsed = DecimalDigits(value);
        if (!parsed) return Refuse(where + ": a start that is not a number");
        entry.start = *parsed;
        has_start = true;
      } else if (key == "size") {
        const auto parsed = DecimalDigits(value);
        if (!parsed) return Refuse(where + ": a size that is not a number");
        entry.size = *parsed;
        has_size = true;
      } else if (key == "type" || key == "Id") {
        old_form = old_form || key == "Id";
        const auto parsed = TypeByte(value);
        if (!parsed) {
          return Refuse(where + ": type " + PrintableText(value) + " is no MBR type byte");
        }
        entry.type = *parsed;
        has_type = true;
      } else if (key == "bootable") {
        entry.bootable = true;
      }
    }
    if (!has_start || !has_size || !has_type) {
      return Refuse(where + ": neither a header line nor an entry \"start=..., size=..., type=...\"");
    }
    if (entry.type == kGptProtective) {
      return Refuse(where + ": GPT's protective entry (type ee): a GPT disk");
    }
    if (entry.type != 0 && entry.size != 0) mbr.entries.push_back(entry);
  }
  if (!labelled && !old_form) {
    return Refuse("no line \"label: dos\": not the output of sfdisk --dump");
  }
  mbr.has_table = true;
  return MbrReadResult{mbr, ""};
}

// A slice a label gives, or the reason it gives none.
struct Candidate {
  const LabelBlock* label = nullptr;
  std::int64_t start = 0;
  std::int64_t size = 0;
  std::vector<std::string> notes;  // comment lines of a proposed entry
  std::string refusal;             // non-empty: not proposed, and why
  bool kept = false;               // the MBR's own entry is this slice already
  std::int64_t End() const { return start + size; }  // one past the last sector
};

std::string Span(std::int64_t start, std::int64_t end) {
  return "LBA " + std::to_string(start) + " to " + std::to_string(end - 1);
}

std::string EntryName(const MbrEntry& entry) {
  return "entry " + std::to_string(entry.number) + " (" + entry.source + ", type " +
         Hex(entry.type, 2) + ", " + Span(entry.start, entry.start + entry.size) + ")";
}

class Proposer {
 public:
  Proposer(const Report& report, const ProposalOptions& options)
      : report_(report), options_(options) {}

  Proposal Propose() {
    Say("A proposal for sfdisk, made by zandrel-report from the report " +
        PrintableText(options_.report_name) + ".");
    Say("It only proposes: check every line against the report, then apply it to a copy of the");
    Say("disk first (sfdisk -q COPY < FILE). Lines that begin with # are comments to sfdisk.");
    if (!report_.disk || report_.disk->cylinders <= 0 || report_.disk->heads <= 0 ||
        report_.disk->sectors <= 0) {
      Say("The report holds no scan of a disk (its run ended before the scan): nothing to propose.");
      return Finish();
    }
    DiskLimits();
    if (!options_.mbr) {
      Say("No --mbr: the MBR is taken as lost, and the table below replaces whatever is there.");
      Say("Where the disk still has a table, give it (sfdisk --dump) with --mbr: else its entries");
      Say("are lost, and a label nested in one of them is proposed as a slice.");
    } else if (!options_.mbr->has_table) {
      Say("The first sector given with --mbr holds no table (all zero): the MBR is lost.");
    }
    for (const LabelBlock& label : report_.labels) candidates_.push_back(Judge(label));
    RefuseOverlaps();
    RefuseBeyondFour();
    Write();
    return Finish();
  }

 private:
  void Say(const std::string& comment) { script_ += "# " + comment + "\n"; }
  void Line(const std::string& line) { script_ += line + "\n"; }

  Proposal Finish() { return Proposal{script_, entries_, proposed_}; }

  void DiskLimits() {
    const DiskLine& disk = *report_.disk;
    const std::int64_t cylinder = disk.heads * disk.sectors;
    geometry_sectors_ = disk.cylinders * cylinder;
    const std::string disk_line = "Report line " + std::to_string(disk.line) + " (the disk line): ";
    if (options_.disk_sectors) {
      limit_ = *options_.disk_sectors;
      exact_limit_ = true;
      Say(disk_line + "the geometry holds " + std::to_string(geometry_sectors_) +
          " sectors; the disk has " + std::to_string(limit_) + " (--sectors).");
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

  static std::string RowName(const PartitionRow& row) {
    return "row " + std::to_string(row.n) + " (" + std::string(1, static_cast<char>('a' + row.n - 1)) +
           ", line " + std::to_string(row.line) + ")";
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

  Candidate Judge(const LabelBlock& label) {
    Candidate candidate;
    candidate.label = &label;
    if (!label.lba) {
      candidate.refusal = "its LBA is too wide for its column (the dash mark)";
      return candidate;
    }
    const std::int64_t slice = *label.lba;
    candidate.start = slice;
    if (slice <= 1) {
      candidate.refusal = "the label lies in LBA " + std::to_string(slice + 1) +
                          ", the disk's own start: a dedicated disk, which needs no MBR entry "
                          "(an MBR written there would overwrite its boot block); write no table";
      return candidate;
    }
    if (dedicated_line_ != 0) {
      candidate.refusal = "the disk is dedicated (the label on line " + std::to_string(dedicated_line_) +
                          "); this label lies within it";
      return candidate;
    }
    if (const MbrEntry* entry = Containing(slice + 1)) {
      if (!IsBsdType(entry->type)) {
        candidate.refusal = "nested: its sector, LBA " + std::to_string(slice + 1) +
                            ", lies in the MBR's " + EntryName(*entry) +
                            ", which is no BSD slice; a label a tool nested there, left as it is";
        return candidate;
      }
      if (entry->start != slice) {
        candidate.refusal = "its sector lies inside the MBR's BSD " + EntryName(*entry) +
                            ", which starts elsewhere: a copy of a label, or a label within a slice";
        return candidate;
      }
      candidate.kept = true;
      candidate.size = entry->size;
      candidate.refusal = "the MBR's " + EntryName(*entry) + " is this slice already: kept";
      return candidate;
    }
    candidate.notes.push_back("Report line " + std::to_string(label.line) +
                              " (a label line): the label lies in LBA " + std::to_string(slice + 1) +
                              ", the slice's second sector, so the slice starts at " +
                              std::to_string(slice) + ".");
    const PartitionRow* c = Row(label, kRawPartition);
    if (c && *c->lba == slice) {
      candidate.size = *c->num;
      candidate.notes.push_back("Its size is the Num of " + RowName(*c) +
                                ": partition c, the whole slice in FreeBSD's and NetBSD's labels;");
      candidate.notes.push_back("check that row 3 shows Offset 0.");
    } else if (c && *c->num < geometry_sectors_ && RowsCountFromSlice(label, slice)) {
      candidate.size = *c->num;
      candidate.notes.push_back("Its size is the Num of " + RowName(*c) +
                                ", which starts at LBA 0, is smaller than the disk and fits behind");
      candidate.notes.push_back("the slice's start: the rows count from the slice (offsets relative to it), c being");
      candidate.notes.push_back("the whole slice; check that the other rows count from it too.");
    } else {
      const PartitionRow* last = nullptr;
      for (const PartitionRow& row : label.rows) {
        if (!row.lba || !row.num || *row.num <= 0 || *row.lba < slice) continue;
        if (!last || *row.lba + *row.num > *last->lba + *last->num) last = &row;
      }
      if (!last) {
        candidate.refusal = "no row gives the slice's length: row 3 (c) neither starts at the "
                            "slice nor counts from it, and no row starts within the slice";
        return candidate;
      }
      candidate.size = *last->lba + *last->num - slice;
      candidate.notes.push_back("Its size is derived from the rows, which hold absolute offsets (as "
                                "OpenBSD's and NetBSD's do):");
      candidate.notes.push_back("the slice ends where " + RowName(*last) + " ends, at LBA " +
                                std::to_string(*last->lba + *last->num - 1) +
                                "; check that no partition of the slice lies beyond it.");
    }
    if (candidate.End() > limit_) {
      candidate.refusal = "its slice, " + Span(slice, candidate.End()) + ", runs past the disk's end (" +
                          std::to_string(limit_) + " sectors" +
                          (exact_limit_ ? ", --sectors" : " at most, by the report's geometry") + ")";
      return candidate;
    }
    if (candidate.End() > geometry_sectors_ && !exact_limit_) {
      candidate.notes.push_back("It ends at LBA " + std::to_string(candidate.End() - 1) +
                                ", past the geometry's last whole cylinder: check the disk's size.");
    } else {
      candidate.notes.push_back("It ends at LBA " + std::to_string(candidate.End() - 1) +
                                ", within the disk.");
    }
    return candidate;
  }

  bool Proposed(const Candidate& candidate) const { return candidate.refusal.empty(); }

  // Two labels whose slices share a sector cannot both be slices; nor can one that meets an
  // entry the MBR keeps.
  void RefuseOverlaps() {
    std::vector<std::string> reasons(candidates_.size());
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      if (!Proposed(candidates_[i])) continue;
      for (std::size_t j = 0; j < candidates_.size(); ++j) {
        if (i == j || !Proposed(candidates_[j])) continue;
        if (candidates_[i].start < candidates_[j].End() && candidates_[j].start < candidates_[i].End()) {
          reasons[i] = "its slice, " + Span(candidates_[i].start, candidates_[i].End()) +
                       ", overlaps that of the label on line " +
                       std::to_string(candidates_[j].label->line) + ", " +
                       Span(candidates_[j].start, candidates_[j].End()) +
                       ": at most one of them is a slice; decide by hand";
          break;
        }
      }
      if (!reasons[i].empty() || !options_.mbr) continue;
      for (const MbrEntry& entry : options_.mbr->entries) {
        if (candidates_[i].start < entry.start + entry.size && entry.start < candidates_[i].End()) {
          reasons[i] = "its slice, " + Span(candidates_[i].start, candidates_[i].End()) +
                       ", overlaps the MBR's " + EntryName(entry);
          break;
        }
      }
    }
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      if (!reasons[i].empty()) candidates_[i].refusal = reasons[i];
    }
  }

  // What in the kept entries sfdisk would refuse the whole script for, judged as a proposed
  // slice is: the MBR's own sector, the disk's end (where --sectors gives it), each other.
  std::vector<std::string> KeptFaults() const {
    std::vector<std::string> faults;
    if (!options_.mbr) return faults;
    const std::vector<MbrEntry>& entries = options_.mbr->entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const MbrEntry& entry = entries[i];
      if (entry.start < 1) {
        faults.push_back(EntryName(entry) + " starts at LBA 0, the MBR's own sector");
      }
      if (exact_limit_ && entry.start + entry.size > limit_) {
        faults.push_back(EntryName(entry) + " runs past the disk's end (" +
                         std::to_string(limit_) + " sectors, --sectors)");
      }
      for (std::size_t j = i + 1; j < entries.size(); ++j) {
        const MbrEntry& other = entries[j];
        if (entry.start < other.start + other.size && other.start < entry.start + entry.size) {
          faults.push_back(EntryName(entry) + " overlaps " + EntryName(other));
        }
      }
    }
    return faults;
  }

  int KeptEntries() const { return options_.mbr ? static_cast<int>(options_.mbr->entries.size()) : 0; }

  void RefuseBeyondFour() {
    const int proposed = static_cast<int>(
        std::count_if(candidates_.begin(), candidates_.end(),
                      [this](const Candidate& candidate) { return Proposed(candidate); }));
    const int total = KeptEntries() + proposed;
    if (total <= kMbrEntries) return;
    for (Candidate& candidate : candidates_) {
      if (!Proposed(candidate)) continue;
      candidate.refusal = "the table would hold " + std::to_string(total) +
                          " entries, more than the four an MBR has (" +
                          std::to_string(KeptEntries()) +
                          " kept from the MBR); no slice is proposed, since which to leave out "
                          "is for a person to decide";
    }
  }

  void Write() {
    std::vector<const Candidate*> proposed;
    for (const Candidate& candidate : candidates_) {
      if (Proposed(candidate)) proposed.push_back(&candidate);
    }
    std::sort(proposed.begin(), proposed.end(),
              [](const Candidate* a, const Candidate* b) { return a->start < b->start; });
    for (const Candidate& candidate : candidates_) {
      if (Proposed(candidate)) continue;
      Say("Report line " + std::to_string(candidate.label->line) + " (a label line, LBA " +
          (candidate.label->lba ? std::to_string(*candidate.label->lba) : std::string("---")) +
          "): not proposed: " + candidate.refusal + ".");
    }
    if (report_.labels.empty()) Say("The report lists no label: nothing to propose.");
    const std::vector<std::string> faults = KeptFaults();
    for (const std::string& fault : faults) Say("The MBR given with --mbr: " + fault + ".");
    if (!faults.empty()) {
      Say("No entry is proposed: sfdisk refuses a whole table that holds such an entry, and a");
      Say("proposal does not leave out an entry of the disk's: mend the table by hand first.");
      return;
    }
    if (proposed.empty()) {
      Say("No entry is proposed: sfdisk, given these lines, changes nothing.");
      return;
    }
    const std::vector<MbrEntry> kept = options_.mbr ? options_.mbr->entries : std::vector<MbrEntry>{};
    Say("label: dos, an MBR partition table; it replaces the table on the disk" +
        std::string(kept.empty() ? "." : ", whose entries are written again below."));
    Line("label: dos");
    if (options_.mbr && !options_.mbr->label_id.empty()) {
      Say("label-id: the disk identifier of the MBR given with --mbr, kept.");
      Line("label-id: " + options_.mbr->label_id);
    }
    Say("unit: sectors; every start and size counts sectors of 512 bytes, as the report does.");
    Line("unit: sectors");
    // Kept entries keep their numbers (a Linux partition 3 stays sda3, ada0s2 stays s2):
    // each line is named by its slot, and sfdisk takes the number at the name's end.
    std::vector<bool> taken(kMbrEntries + 1, false);
    if (!kept.empty()) {
      Say("Each line below is named by its slot in the table, DEV1 to DEV4: sfdisk reads the");
      Say("number at the end of the name, so that every kept entry keeps its number.");
    }
    auto slot_name = [&kept](int slot) {
      return kept.empty() ? std::string() : "DEV" + std::to_string(slot) + " : ";
    };
    bool boot_taken = false;
    for (const MbrEntry& entry : kept) {
      Say("Kept from the MBR given with --mbr: " + EntryName(entry) +
          "; check that it is still wanted.");
      Line(slot_name(entry.number) + "start=" + std::to_string(entry.start) +
           ", size=" + std::to_string(entry.size) + ", type=" + Hex(entry.type, 2) +
           (entry.bootable ? ", bootable" : ""));
      taken[static_cast<std::size_t>(entry.number)] = true;
      boot_taken = boot_taken || entry.bootable;
      ++entries_;
    }
    int slot = 1;
    for (const Candidate* candidate : proposed) {
      while (taken[static_cast<std::size_t>(slot)]) ++slot;
      taken[static_cast<std::size_t>(slot)] = true;
      for (const std::string& note : candidate->notes) Say(note);
      const bool bootable = !boot_taken;
      Say("type=a5 is FreeBSD's slice; write a6 for OpenBSD or a9 for NetBSD, whichever made the "
          "label.");
      if (bootable) {
        Say("bootable marks the slice a BIOS starts; leave it out where another disk boots.");
      }
      Line(slot_name(slot) + "start=" + std::to_string(candidate->start) +
           ", size=" + std::to_string(candidate->size) + ", type=a5" +
           (bootable ? ", bootable" : ""));
      boot_taken = true;
      ++entries_;
      ++proposed_;
    }
  }

  const Report& report_;
  const ProposalOptions& options_;
  std::vector<Candidate> candidates_;
  std::string script_;
  std::int64_t geometry_sectors_ = 0;
  std::int64_t limit_ = 0;
  bool exact_limit_ = false;
  int dedicated_line_ = 0;
  int entries_ = 0;
  int proposed_ = 0;
};

}  // namespace

bool IsFirstSector(std::string_view bytes) {
  if (bytes.size() < kSectorSize) return false;
  const std::string_view sector = bytes.substr(0, kSectorSize);
  const bool signed_sector = static_cast<unsigned char>(sector[510]) == 0x55 &&
                             static_cast<unsigned char>(sector[511]) == 0xAA;
  return signed_sector ||
         std::all_of(sector.begin(), sector.end(), [](char c) { return c == 0; });
}

MbrReadResult ReadCurrentMbr(std::string_view bytes) {
  // A dump is text, which holds no NUL: a sector's shape is a disk's first sector.
  if (IsFirstSector(bytes)) return Checked(ReadSector(bytes.substr(0, kSectorSize)));
  if (bytes.find('\0') != std::string_view::npos) {
    return Refuse("neither sfdisk --dump text nor a disk's first sector (a copy of it, or an "
                  "image of the disk) with the 55 AA signature (or all zero)");
  }
  return Checked(ReadDump(bytes));
}

Proposal ProposeSfdisk(const Report& report, const ProposalOptions& options) {
  return Proposer(report, options).Propose();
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
