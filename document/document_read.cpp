// Reads a run's document, member by member, into the model.
#include "document/document_read.h"

#include <cstdint>
#include <utility>

#include "document/document_json.h"
#include "document/json_value.h"

namespace zandrel::document {
namespace {

using Kind = JsonValue::Kind;

// How far a number may go: what the report prints in a column is a signed 32-bit number
// (the text reader's bound too); the scan's sector numbers stay within 2^53, which a JSON
// number holds exactly everywhere; other fields take what 64 bits hold. Sums and products
// of bounded numbers then stay within 64 bits.
enum class Bound { kAny, kReport, kSector };
constexpr std::int64_t kLargestSector = std::int64_t{1} << 53;

// Walks one document; the first fault met is kept, with the member's path and its line.
class Reader {
 public:
  DocumentRead Read(std::string_view text) {
    JsonError error;
    const std::optional<JsonValue> root = ParseJson(text, &error);
    if (!root) return {std::nullopt, error.line, "not JSON: " + error.message};
    if (root->kind != Kind::kObject) return {std::nullopt, root->line, "not a zandrel document"};
    Report report;
    Top(*root, report);
    if (!message_.empty()) return {std::nullopt, line_, message_};
    return {std::move(report), 0, ""};
  }

 private:
  bool Failed() const { return !message_.empty(); }

  void Fail(const JsonValue& at, const std::string& path, const std::string& why) {
    if (Failed()) return;
    line_ = at.line;
    message_ = path + ": " + why;
  }

  // The member `name` of `object`, or nullptr after a fault where it is missing.
  const JsonValue* Need(const JsonValue& object, const std::string& path, std::string_view name) {
    const JsonValue* member = object.Member(name);
    if (member == nullptr) Fail(object, path, "no member \"" + std::string(name) + "\"");
    return member;
  }

  const JsonValue* NeedKind(const JsonValue& object, const std::string& path,
                            std::string_view name, Kind kind, std::string_view what) {
    const JsonValue* member = Need(object, path, name);
    if (member == nullptr) return nullptr;
    if (member->kind != kind) {
      Fail(*member, path + "." + std::string(name), "expected " + std::string(what));
      return nullptr;
    }
    return member;
  }

  std::optional<std::int64_t> Bounded(const JsonValue& value, Bound bound) const {
    // A part of a disk or a whole one counts its LBAs from the disk's start: past 32 bits.
    if (bound == Bound::kReport && wide_) bound = Bound::kSector;
    const std::optional<std::int64_t> integer = value.Integer();
    if (!integer) return std::nullopt;
    if (bound == Bound::kReport && (*integer < -2147483648LL || *integer > 2147483647)) return std::nullopt;
    if (bound == Bound::kSector && (*integer < -kLargestSector || *integer > kLargestSector)) return std::nullopt;
    return integer;
  }

  std::string Expected(Bound bound) const {
    if (bound == Bound::kReport && wide_) bound = Bound::kSector;
    return bound == Bound::kReport   ? "expected an integer of 32 bits"
           : bound == Bound::kSector ? "expected an integer of at most 2^53"
                                     : "expected an integer of 64 bits";
  }

  std::int64_t Int(const JsonValue& object, const std::string& path, std::string_view name,
                   Bound bound = Bound::kAny) {
    const JsonValue* member = Need(object, path, name);
    if (member == nullptr) return 0;
    const std::optional<std::int64_t> value = Bounded(*member, bound);
    if (!value) Fail(*member, path + "." + std::string(name), Expected(bound));
    return value.value_or(0);
  }

  // An integer from `least` to `most`.
  std::int64_t Within(const JsonValue& object, const std::string& path, std::string_view name,
                      std::int64_t least, std::int64_t most) {
    const std::int64_t value = Int(object, path, name);
    if (!Failed() && (value < least || value > most)) {
      Fail(*object.Member(name), path + "." + std::string(name),
           "not " + std::to_string(least) + " to " + std::to_string(most));
      return least;
    }
    return value;
  }

  int SmallInt(const JsonValue& object, const std::string& path, std::string_view name) {
    const std::int64_t value = Int(object, path, name);
    if (value < 0 || value > 1000000000) {
      Fail(*object.Member(name), path + "." + std::string(name), "out of range");
      return 0;
    }
    return static_cast<int>(value);
  }

  // An integer or null.
  std::optional<std::int64_t> IntOrNull(const JsonValue& object, const std::string& path,
                                        std::string_view name, Bound bound = Bound::kAny) {
    const JsonValue* member = Need(object, path, name);
    if (member == nullptr || member->kind == Kind::kNull) return std::nullopt;
    const std::optional<std::int64_t> value = Bounded(*member, bound);
    if (!value) Fail(*member, path + "." + std::string(name), Expected(bound) + " or null");
    return value;
  }

  // An integer where the member is there (a field a later version added).
  std::optional<std::int64_t> IntIfThere(const JsonValue& object, const std::string& path,
                                         std::string_view name, Bound bound = Bound::kAny) {
    if (object.Member(name) == nullptr) return std::nullopt;
    return Int(object, path, name, bound);
  }

  std::string Text(const JsonValue& object, const std::string& path, std::string_view name) {
    const JsonValue* member = NeedKind(object, path, name, Kind::kText, "a string");
    return member != nullptr ? member->text : std::string();
  }

  std::optional<std::string> TextOrNull(const JsonValue& object, const std::string& path,
                                        std::string_view name) {
    const JsonValue* member = Need(object, path, name);
    if (member == nullptr || member->kind == Kind::kNull) return std::nullopt;
    if (member->kind != Kind::kText) {
      Fail(*member, path + "." + std::string(name), "expected a string or null");
      return std::nullopt;
    }
    return member->text;
  }

  bool Bool(const JsonValue& object, const std::string& path, std::string_view name) {
    const JsonValue* member = NeedKind(object, path, name, Kind::kBoolean, "true or false");
    return member != nullptr && member->text == "true";
  }

  // The array `name`, each item with its path; nothing after a fault.
  template <typename Each>
  void Items(const JsonValue& object, const std::string& path, std::string_view name, Each each) {
    const JsonValue* array = NeedKind(object, path, name, Kind::kArray, "an array");
    if (array == nullptr) return;
    for (std::size_t i = 0; i < array->items.size() && !Failed(); ++i) {
      each(array->items[i], path + "." + std::string(name) + "[" + std::to_string(i) + "]");
    }
  }

  // `value` must be an object to read its members.
  bool IsObject(const JsonValue& value, const std::string& path) {
    if (value.kind == Kind::kObject) return true;
    Fail(value, path, "expected an object");
    return false;
  }

  // One of `names`, by its index; -1 after a fault.
  int OneOf(const JsonValue& object, const std::string& path, std::string_view name,
            std::initializer_list<std::string_view> names) {
    const std::string text = Text(object, path, name);
    if (Failed()) return -1;
    int index = 0;
    for (const std::string_view known : names) {
      if (text == known) return index;
      ++index;
    }
    std::string list;
    for (const std::string_view known : names) list += (list.empty() ? "\"" : ", \"") + std::string(known) + "\"";
    Fail(*object.Member(name), path + "." + std::string(name), "expected one of " + list);
    return -1;
  }

  Chs ChsOf(const JsonValue& value, const std::string& path) {
    Chs chs;
    if (!IsObject(value, path)) return chs;
    chs.cylinder = IntOrNull(value, path, "cylinder", Bound::kReport);
    chs.head = IntOrNull(value, path, "head", Bound::kReport);
    chs.sector = IntOrNull(value, path, "sector", Bound::kReport);
    return chs;
  }

  Chs ChsMember(const JsonValue& object, const std::string& path, std::string_view name) {
    const JsonValue* member = Need(object, path, name);
    return member != nullptr ? ChsOf(*member, path + "." + std::string(name)) : Chs{};
  }

  SectorRange Range(const JsonValue& value, const std::string& path) {
    SectorRange range;
    if (!IsObject(value, path)) return range;
    range.first = Int(value, path, "first", Bound::kSector);
    range.last = Int(value, path, "last", Bound::kSector);
    return range;
  }

  std::optional<SectorRange> RangeOrNull(const JsonValue& object, const std::string& path,
                                         std::string_view name) {
    const JsonValue* member = Need(object, path, name);
    if (member == nullptr || member->kind == Kind::kNull) return std::nullopt;
    return Range(*member, path + "." + std::string(name));
  }

  PartitionRow Row(const JsonValue& value, const std::string& path) {
    PartitionRow row;
    if (!IsObject(value, path)) return row;
    row.line = SmallInt(value, path, "line");
    row.n = SmallInt(value, path, "n");
    if (!Failed() && (row.n < 1 || row.n > 8)) Fail(*value.Member("n"), path + ".n", "not 1 to 8");
    row.id = SmallInt(value, path, "id");
    if (!Failed() && row.id > 255) Fail(*value.Member("id"), path + ".id", "not 0 to 255");
    row.type = Text(value, path, "type");
    row.lba = IntOrNull(value, path, "lba", Bound::kReport);
    row.offset = IntOrNull(value, path, "offset", Bound::kReport);
    row.num = IntOrNull(value, path, "num", Bound::kReport);
    row.mb = IntOrNull(value, path, "mb", Bound::kReport);
    row.start = ChsMember(value, path, "start_chs");
    row.end = ChsMember(value, path, "end_chs");
    if (value.Member("size") != nullptr) {
      RowDetail detail;
      detail.size = Int(value, path, "size", Bound::kSector);
      detail.start_lba = Int(value, path, "start_lba", Bound::kSector);
      detail.fsize = Int(value, path, "fsize");
      detail.frag = Int(value, path, "frag");
      detail.cpg = Int(value, path, "cpg");
      row.detail = detail;
    }
    return row;
  }

  LabelBlock Label(const JsonValue& value, const std::string& path) {
    LabelBlock label;
    if (!IsObject(value, path)) return label;
    label.line = SmallInt(value, path, "line");
    label.type_name = Text(value, path, "type_name");
    label.lba = IntOrNull(value, path, "lba", Bound::kReport);
    label.chs = ChsMember(value, path, "chs");
    Items(value, path, "rows", [&](const JsonValue& item, const std::string& at) {
      label.rows.push_back(Row(item, at));
    });
    if (value.Member("counts_from") != nullptr) {
      LabelDetail detail;
      detail.counts_from_slice = OneOf(value, path, "counts_from", {"disk", "slice"}) == 1;
      const JsonValue* fields = NeedKind(value, path, "fields", Kind::kObject, "an object");
      if (fields != nullptr) {
        const std::string at = path + ".fields";
        detail.type_name = Text(*fields, at, "d_typename");
        detail.pack_name = Text(*fields, at, "d_packname");
        detail.secsize = Int(*fields, at, "d_secsize");
        detail.nsectors = Int(*fields, at, "d_nsectors");
        detail.ntracks = Int(*fields, at, "d_ntracks");
        detail.ncylinders = Int(*fields, at, "d_ncylinders");
        detail.secpercyl = Int(*fields, at, "d_secpercyl");
        detail.secperunit = Int(*fields, at, "d_secperunit");
        detail.npartitions = Int(*fields, at, "d_npartitions");
        detail.version = IntIfThere(*fields, at, "d_version");
        detail.bstart = IntIfThere(*fields, at, "d_bstart", Bound::kSector);
        detail.bend = IntIfThere(*fields, at, "d_bend", Bound::kSector);
      }
      label.detail = std::move(detail);
    }
    return label;
  }

  SuperblockDetail FileSystem(const JsonValue& value, const std::string& path) {
    SuperblockDetail fs;
    if (!IsObject(value, path)) return fs;
    fs.ufs = static_cast<int>(Int(value, path, "ufs"));
    if (!Failed() && fs.ufs != 1 && fs.ufs != 2) Fail(*value.Member("ufs"), path + ".ufs", "not 1 or 2");
    fs.big_endian = OneOf(value, path, "byte_order", {"little", "big"}) == 1;
    fs.sound = Bool(value, path, "sound");
    fs.fs_start = Int(value, path, "start_lba", Bound::kSector);
    fs.bsize = Int(value, path, "block_size", Bound::kReport);
    fs.fsize = Int(value, path, "fragment_size", Bound::kReport);
    fs.size_fragments = Int(value, path, "size_fragments");
    fs.sblkno = IntIfThere(value, path, "sblkno", Bound::kReport);
    fs.mount = Text(value, path, "mount");
    fs.volume_name = TextOrNull(value, path, "volume_name");
    fs.write_seconds = Int(value, path, "write_seconds");
    const JsonValue* id = NeedKind(value, path, "id", Kind::kArray, "an array of two numbers");
    if (id != nullptr) {
      for (std::size_t i = 0; i < 2; ++i) {
        const std::optional<std::int64_t> word =
            i < id->items.size() ? id->items[i].Integer() : std::nullopt;
        if (id->items.size() != 2 || !word || *word < 0 || *word > 0xFFFFFFFF) {
          Fail(*id, path + ".id", "expected two numbers of 32 bits");
          break;
        }
        fs.id[i] = static_cast<std::uint32_t>(*word);
      }
    }
    const JsonValue* row = Need(value, path, "in_label_row");
    if (row != nullptr && row->kind != Kind::kNull && IsObject(*row, path + ".in_label_row")) {
      fs.row = LabelRowRef{SmallInt(*row, path + ".in_label_row", "label"),
                           SmallInt(*row, path + ".in_label_row", "n")};
    }
    // The sizes the writer derives can hold only where the fields give them.
    if (!Failed() && fs.sound && (fs.fsize <= 0 || fs.size_fragments <= 0 ||
                                  fs.bsize <= 0 || fs.bsize > 65536 || fs.fsize > fs.bsize ||
                                  fs.size_fragments > INT64_MAX / fs.fsize)) {
      Fail(value, path, "sound, but its fragments make no size");
    }
    return fs;
  }

  SuperblockEntry Superblock(const JsonValue& value, const std::string& path) {
    SuperblockEntry entry;
    if (!IsObject(value, path)) return entry;
    const int kind = OneOf(value, path, "kind", {"superblock", "copy", "unlisted"});
    entry.kind = kind == 1 ? SuperblockKind::kCopy
                 : kind == 2 ? SuperblockKind::kUnlisted
                             : SuperblockKind::kSuperblock;
    if (entry.kind != SuperblockKind::kUnlisted) {
      entry.line = SmallInt(value, path, "line");
      entry.location = IntOrNull(value, path, "location", Bound::kReport);
      entry.chs = ChsMember(value, path, "chs");
    }
    if (entry.kind == SuperblockKind::kSuperblock) {
      entry.size_times_2 = IntOrNull(value, path, "size_times_2", Bound::kReport);
      entry.has_size_times_2 = entry.size_times_2.has_value();
      entry.size = IntOrNull(value, path, "size", Bound::kReport);
      entry.bsize = IntOrNull(value, path, "bsize", Bound::kReport);
      entry.sblkno = IntOrNull(value, path, "sblkno", Bound::kReport);
      entry.sbsize = IntOrNull(value, path, "sbsize", Bound::kReport);
      entry.mount = Text(value, path, "mount");
      entry.write_time_iso = TextOrNull(value, path, "write_time").value_or("");
      entry.write_seconds = IntOrNull(value, path, "write_seconds", Bound::kReport);
      entry.write_time_text = Text(value, path, "write_time_text");
    }
    // The scan's superblocks tell their sector and what was read there.
    if (value.Member("copy_of_previous") != nullptr) {
      entry.sector = IntOrNull(value, path, "sector", Bound::kSector);
      if (!entry.sector) Fail(value, path + ".sector", "the scan's superblock has no sector");
      const bool copy = Bool(value, path, "copy_of_previous");
      const JsonValue* fs = Need(value, path, "fs");
      if (fs != nullptr && fs->kind != Kind::kNull) {
        entry.detail = FileSystem(*fs, path + ".fs");
        entry.detail->copy = copy;
      }
    } else if (entry.kind == SuperblockKind::kUnlisted) {
      Fail(value, path, "a superblock the report does not list, without what the scan read");
    }
    return entry;
  }

  ScanDetail Scan(const JsonValue& value, const std::string& path) {
    ScanDetail scan;
    if (!IsObject(value, path)) return scan;
    scan.exit_code = SmallInt(value, path, "exit_code");
    const JsonValue* disk = NeedKind(value, path, "disk", Kind::kObject, "an object");
    if (disk != nullptr) {
      const std::string at = path + ".disk";
      scan.disk_path = TextOrNull(*disk, at, "path").value_or("");
      scan.disk_kind = TextOrNull(*disk, at, "kind").value_or("");
      scan.disk_sectors = IntOrNull(*disk, at, "sectors", Bound::kSector);
      scan.disk_bytes = IntOrNull(*disk, at, "bytes");
    }
    scan.geometry_sectors = Int(value, path, "geometry_sectors", Bound::kSector);
    scan.searched = RangeOrNull(value, path, "searched");
    scan.never_read = RangeOrNull(value, path, "never_read");
    if (value.Member("from_lba") != nullptr) scan.from_lba = Int(value, path, "from_lba", Bound::kSector);
    if (const JsonValue* whole = value.Member("whole_disk")) {
      if (whole->kind != Kind::kBoolean || whole->text != "true") {
        Fail(*whole, path + ".whole_disk", "expected true");
      }
      scan.whole_disk = true;
    }
    Items(value, path, "unreadable", [&](const JsonValue& item, const std::string& at) {
      scan.unreadable.push_back(Range(item, at));
    });
    Items(value, path, "unlisted_labels", [&](const JsonValue& item, const std::string& at) {
      if (!IsObject(item, at)) return;
      scan.unlisted_labels.push_back({Text(item, at, "kind"), Int(item, at, "lba", Bound::kSector)});
    });
    return scan;
  }

  // The schema and its version; false when nothing more of the document can be read.
  bool Schema(const JsonValue& root, const std::string& path) {
    if (const JsonValue* scan = root.Member("scan"); scan != nullptr && scan->kind == Kind::kObject) {
      wide_ = scan->Member("from_lba") != nullptr || scan->Member("whole_disk") != nullptr;
    }
    if (root.Member("schema") == nullptr || root.Member("schema")->text != "zandrel-report") {
      Fail(root, path, "not a zandrel document (no \"schema\": \"zandrel-report\")");
      return false;
    }
    const std::int64_t version = Int(root, path, "version");
    if (!Failed() && version != kJsonSchemaVersion) {
      Fail(*root.Member("version"), path + ".version",
           "a document of schema version " + std::to_string(version) + "; this one reads " +
               std::to_string(kJsonSchemaVersion));
      return false;
    }
    return true;
  }

  // What the report says of itself: its sector size, version, notice, system and lines.
  void Heading(const JsonValue& root, const std::string& path, Report& report) {
    const std::int64_t sector_bytes = Int(root, path, "sector_bytes");
    if (!Failed() && sector_bytes != kSectorBytes) {
      Fail(*root.Member("sector_bytes"), path + ".sector_bytes", "not 512");
    }
    report.version = TextOrNull(root, path, "zandrel_version").value_or("");
    report.notice = TextOrNull(root, path, "notice").value_or("");
    report.os = TextOrNull(root, path, "os").value_or("");
    const int line_ends = OneOf(root, path, "line_ends", {"lf", "crlf", "mixed"});
    report.lines = SmallInt(root, path, "lines");
    // The count of CR LF lines is all the reader keeps of them; "mixed" is any between.
    report.crlf_lines = line_ends == 1 ? report.lines : line_ends == 2 ? 1 : 0;
    if (!Failed() && line_ends == 2 && report.lines < 2) {
      Fail(*root.Member("line_ends"), path + ".line_ends", "mixed, of fewer than two lines");
    }
  }

  void RunOutcome(const JsonValue& outcome, const std::string& at, Report& report) {
    const int kind = OneOf(outcome, at, "kind", {"complete", "refused", "usage", "time-out"});
    report.outcome = kind == 1 ? Outcome::kRefused
                     : kind == 2 ? Outcome::kUsage
                     : kind == 3 ? Outcome::kTimeOut
                                 : Outcome::kComplete;
    report.outcome_line = static_cast<int>(IntOrNull(outcome, at, "line").value_or(0));
    Items(outcome, at, "messages", [&](const JsonValue& item, const std::string& where) {
      if (item.kind != Kind::kText) return Fail(item, where, "expected a string");
      report.messages.push_back(item.text);
    });
  }

  // The disk line and the range line, each null where the report has none.
  void DiskAndRange(const JsonValue& root, const std::string& path, Report& report) {
    const JsonValue* disk = Need(root, path, "disk");
    if (disk != nullptr && disk->kind != Kind::kNull && IsObject(*disk, path + ".disk")) {
      const std::string at = path + ".disk";
      DiskLine line;
      line.line = SmallInt(*disk, at, "line");
      line.word = Text(*disk, at, "word");
      // What a disk line holds: the scan refuses more heads or sectors before it prints one.
      line.cylinders = Within(*disk, at, "cylinders", -2147483648LL, 2147483647);
      line.heads = Within(*disk, at, "heads", -2147483648LL, 255);
      line.sectors = Within(*disk, at, "sectors", -2147483648LL, 63);
      line.mb = Within(*disk, at, "mb", -2147483648LL, 2147483647);
      report.disk = line;
    }
    const JsonValue* range = Need(root, path, "range");
    if (range != nullptr && range->kind != Kind::kNull && IsObject(*range, path + ".range")) {
      const std::string at = path + ".range";
      report.range = RangeLine{SmallInt(*range, at, "line"), Int(*range, at, "start_cylinder"),
                               Int(*range, at, "end_cylinder"), Bool(*range, at, "disklabels_only")};
    }
  }

  void Findings(const JsonValue& root, const std::string& path, Report& report) {
    Items(root, path, "labels", [&](const JsonValue& item, const std::string& at) {
      report.labels.push_back(Label(item, at));
    });
    Items(root, path, "superblocks", [&](const JsonValue& item, const std::string& at) {
      report.superblocks.push_back(Superblock(item, at));
    });
    Items(root, path, "searched", [&](const JsonValue& item, const std::string& at) {
      if (!IsObject(item, at)) return;
      report.searched.push_back(SearchedLine{SmallInt(item, at, "line"), ChsMember(item, at, "chs")});
    });
    report.no_disklabels_found = Bool(root, path, "no_disklabels_found");
    report.unreadable_sectors = Bool(root, path, "unreadable_sectors");
  }

  // The report file; returns its host path, which only the scan's document gives.
  std::string ReportFile(const JsonValue& root, const std::string& path, bool scan,
                         Report& report) {
    std::string host_path;
    const JsonValue* file = Need(root, path, "report_file");
    if (file != nullptr && file->kind != Kind::kNull && IsObject(*file, path + ".report_file")) {
      const std::string at = path + ".report_file";
      report.report_file = TextOrNull(*file, at, "name").value_or("");
      const JsonValue* appended = Need(*file, at, "appended");
      report.report_file_told = appended != nullptr && appended->kind != Kind::kNull;
      if (report.report_file_told) report.report_file_appended = Bool(*file, at, "appended");
      report.report_file_write_error = Bool(*file, at, "write_error");
      if (scan) host_path = TextOrNull(*file, at, "host_path").value_or("");
      if (!Failed() && report.report_file.empty() && !report.report_file_write_error) {
        Fail(*file, at, "no name and no write error");
      }
    }
    return host_path;
  }

  void Top(const JsonValue& root, Report& report) {
    const std::string path = "document";
    if (!Schema(root, path)) return;
    const bool scan = OneOf(root, path, "source", {"report", "scan"}) == 1;
    Heading(root, path, report);
    if (const JsonValue* outcome = NeedKind(root, path, "outcome", Kind::kObject, "an object")) {
      RunOutcome(*outcome, path + ".outcome", report);
    }
    DiskAndRange(root, path, report);
    Findings(root, path, report);
    const std::string host_path = ReportFile(root, path, scan, report);
    const JsonValue* detail = root.Member("scan");
    if (scan != (detail != nullptr)) {
      Fail(root, path, scan ? "the scan's document without \"scan\"" : "\"scan\" in a report's");
    } else if (detail != nullptr) {
      report.scan = Scan(*detail, path + ".scan");
      report.scan->report_file_host_path = host_path;
    }
  }

  int line_ = 0;
  std::string message_;
  bool wide_ = false;  // the scan's LBAs count from a host disk's start
};

}  // namespace

DocumentRead ReadDocument(std::string_view text) { return Reader().Read(text); }

}  // namespace zandrel::document
