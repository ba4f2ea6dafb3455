// Writes the slice plan as MBR entries for sfdisk, with the reason of each slice that gives
// none; and reads the MBR that is still on the disk.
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

// What the lines of a dump have said so far.
struct DumpReading {
  CurrentMbr mbr;
  bool labelled = false;
  bool old_form = false;  // "Id=": the dumps of util-linux before 2.26, which had no label line
};

// "label: dos", "unit: sectors": a header line, which says what table the dump is of. The
// refusal of a table that is not an MBR in sectors of 512 bytes; nothing when the line is taken.
std::optional<MbrReadResult> ReadHeaderLine(std::string_view line, std::size_t colon,
                                            const std::string& where, DumpReading& dump) {
  const std::string key = Trim(line.substr(0, colon));
  const std::string value = Trim(line.substr(colon + 1));
  if (key == "label") {
    if (value != "dos") {
      return Refuse(where + ": a table of type \"" + PrintableText(value) +
                    "\", not an MBR (label: dos)");
    }
    dump.labelled = true;
  } else if (key == "label-id") {
    if (!IsDiskIdentifier(value)) {
      return Refuse(where + ": label-id " + PrintableText(value) +
                    " is no MBR disk identifier (0x and up to 8 hexadecimal digits)");
    }
    dump.mbr.label_id = value;
  } else if (key == "unit" && value != "sectors") {
    return Refuse(where + ": unit " + PrintableText(value) + ", not sectors");
  } else if (key == "sector-size" && value != "512") {
    return Refuse(where + ": sectors of " + PrintableText(value) +
                  " bytes; the report counts 512");
  }
  return std::nullopt;
}

// "start=63, size=131009, type=a5, bootable": an entry's fields, into `entry`. The refusal of a
// field that does not read, or of a line that lacks one of the three; nothing when they read.
std::optional<MbrReadResult> ReadEntryFields(std::string_view rest, const std::string& where,
                                             MbrEntry& entry, DumpReading& dump) {
  bool has_start = false, has_size = false, has_type = false;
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
      dump.old_form = dump.old_form || key == "Id";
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
  return std::nullopt;
}

// "disk.img1 : start=63, size=131009, type=a5": an entry line, numbered by the digits that end
// its name, else after the entries before it. The refusal of an entry that does not read or is
// GPT's; nothing when it is taken (an empty one is left out).
std::optional<MbrReadResult> ReadEntryLine(const std::string& line, const std::string& where,
                                           DumpReading& dump) {
  std::string fields = line;
  int number = static_cast<int>(dump.mbr.entries.size()) + 1;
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
  if (auto refused = ReadEntryFields(fields, where, entry, dump)) return refused;
  if (entry.type == kGptProtective) {
    return Refuse(where + ": GPT's protective entry (type ee): a GPT disk");
  }
  if (entry.type != 0 && entry.size != 0) dump.mbr.entries.push_back(entry);
  return std::nullopt;
}

// "disk.img1 : start=          63, size=      131009, type=a5, bootable"
MbrReadResult ReadDump(std::string_view text) {
  DumpReading dump;
  int line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    const std::string where = "line " + std::to_string(line_number);
    if (line.empty() || line.starts_with("#")) continue;
    const std::size_t colon = line.find(':');
    const std::size_t equals = line.find('=');
    const bool header = colon != std::string::npos &&
                        (equals == std::string::npos || colon < equals) &&
                        line.find(" : ") == std::string::npos;
    auto refused = header ? ReadHeaderLine(line, colon, where, dump)
                          : ReadEntryLine(line, where, dump);
    if (refused) return *refused;
  }
  if (!dump.labelled && !dump.old_form) {
    return Refuse("no line \"label: dos\": not the output of sfdisk --dump");
  }
  dump.mbr.has_table = true;
  return MbrReadResult{dump.mbr, ""};
}

// Writes the plan as an sfdisk script: the comments on the disk, each slice's reason where
// it gives no entry, then the table: the kept entries and the proposed slices.
class Writer {
 public:
  Writer(const Report& report, const ProposalOptions& options)
      : report_(report), options_(options), plan_(PlanSlices(report, options)) {}

  Proposal Write() {
    Say("A proposal for sfdisk, made by zandrel-report from the report " +
        PrintableText(options_.report_name) + ".");
    Say("It only proposes: check every line against the report, then apply it to a copy of the");
    Say("disk first (sfdisk -q COPY < FILE). Lines that begin with # are comments to sfdisk.");
    for (const std::string& comment : plan_.comments) Say(comment);
    if (plan_.scanned) Table();
    return Proposal{script_, entries_, proposed_};
  }

 private:
  void Say(const std::string& comment) { script_ += "# " + comment + "\n"; }
  void Line(const std::string& line) { script_ += line + "\n"; }

  static std::string Where(const SliceCandidate& slice) {
    if (slice.label) {
      return "Report line " + std::to_string(slice.label->line) + " (a label line, LBA " +
             (slice.label->lba ? std::to_string(*slice.label->lba) : std::string("---")) + ")";
    }
    return "The slice rebuilt at LBA " + std::to_string(slice.start) + " (from " +
           slice.partitions.front().primary + ")";
  }

  void Table() {
    std::vector<const SliceCandidate*> proposed;
    for (const SliceCandidate& slice : plan_.slices) {
      if (slice.Proposed() && !slice.kept) proposed.push_back(&slice);
    }
    std::sort(proposed.begin(), proposed.end(),
              [](const SliceCandidate* a, const SliceCandidate* b) { return a->start < b->start; });
    SayLeftOut(proposed.empty());
    if (!plan_.kept_faults.empty()) {
      Say("No entry is proposed: sfdisk refuses a whole table that holds such an entry, and a");
      Say("proposal does not leave out an entry of the disk's: mend the table by hand first.");
      return;
    }
    if (proposed.empty()) {
      Say("No entry is proposed: sfdisk, given these lines, changes nothing.");
      return;
    }
    const std::vector<MbrEntry> kept = options_.mbr ? options_.mbr->entries : std::vector<MbrEntry>{};
    Heading(kept);
    Entries(kept, proposed);
  }

  // What the table leaves out and why: the slices refused, the superblocks that give none,
  // the kept slices whose label is rebuilt, the faults of the --mbr table.
  void SayLeftOut(bool none_proposed) {
    for (const SliceCandidate& slice : plan_.slices) {
      if (!slice.Proposed()) Say(Where(slice) + ": not proposed: " + slice.refusal + ".");
    }
    for (const std::string& unused : plan_.unused) Say(unused);
    if (report_.labels.empty() && none_proposed) Say("The report lists no label: nothing to propose.");
    for (const SliceCandidate& slice : plan_.slices) {
      if (!slice.Proposed() || !slice.kept) continue;
      for (const std::string& note : slice.notes) Say(note);
      Say("Its label is rebuilt by zandrel-report --fdisk or --disklabel; its entry stays as it is.");
    }
    for (const std::string& fault : plan_.kept_faults) Say("The MBR given with --mbr: " + fault + ".");
  }

  // The table's header lines: its kind, the disk identifier kept, the unit.
  void Heading(const std::vector<MbrEntry>& kept) {
    Say("label: dos, an MBR partition table; it replaces the table on the disk" +
        std::string(kept.empty() ? "." : ", whose entries are written again below."));
    Line("label: dos");
    if (options_.mbr && !options_.mbr->label_id.empty()) {
      Say("label-id: the disk identifier of the MBR given with --mbr, kept.");
      Line("label-id: " + options_.mbr->label_id);
    }
    Say("unit: sectors; every start and size counts sectors of 512 bytes, as the report does.");
    Line("unit: sectors");
  }

  // The entries kept from --mbr, then those proposed, in the slots left free.
  void Entries(const std::vector<MbrEntry>& kept,
               const std::vector<const SliceCandidate*>& proposed) {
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
    for (const SliceCandidate* slice : proposed) {
      while (taken[static_cast<std::size_t>(slot)]) ++slot;
      taken[static_cast<std::size_t>(slot)] = true;
      for (const std::string& note : slice->notes) Say(note);
      const bool bootable = !boot_taken;
      if (bootable) {
        Say("bootable marks the slice a BIOS starts; leave it out where another disk boots.");
      }
      Line(slot_name(slot) + "start=" + std::to_string(slice->start) +
           ", size=" + std::to_string(slice->size) + ", type=" + TypeText(slice->type) +
           (bootable ? ", bootable" : ""));
      boot_taken = true;
      ++entries_;
      ++proposed_;
    }
  }

  const Report& report_;
  const ProposalOptions& options_;
  SlicePlan plan_;
  std::string script_;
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
  return Writer(report, options).Write();
}

}  // namespace zandrel::readback
