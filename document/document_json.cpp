// Writes a run's document as JSON, each value once, straight to its sink.
#include "document/document_json.h"

#include "document/json_text.h"

namespace zandrel::document {
namespace {

void ChsJson(JsonWriter& json, const Chs& chs) {
  json.BeginObject();
  json.Key("cylinder").Of(chs.cylinder);
  json.Key("head").Of(chs.head);
  json.Key("sector").Of(chs.sector);
  json.EndObject();
}

void RangeJson(JsonWriter& json, const SectorRange& range) {
  json.BeginObject();
  json.Key("first").Integer(range.first);
  json.Key("last").Integer(range.last);
  json.EndObject();
}

// The entry's letter, 'a' for 1.
void LetterJson(JsonWriter& json, int n) {
  const char letter = static_cast<char>('a' + n - 1);
  json.Text(std::string_view(&letter, 1));
}

void RowJson(JsonWriter& json, const PartitionRow& row) {
  json.BeginObject();
  json.Key("line").Integer(row.line);
  json.Key("n").Integer(row.n);
  LetterJson(json.Key("letter"), row.n);
  json.Key("id").Integer(row.id);
  json.Key("type").Text(row.type);
  json.Key("lba").Of(row.lba);
  json.Key("offset").Of(row.offset);
  json.Key("num").Of(row.num);
  json.Key("mb").Of(row.mb);
  ChsJson(json.Key("start_chs"), row.start);
  ChsJson(json.Key("end_chs"), row.end);
  if (const auto& detail = row.detail) {
    json.Key("size").Integer(detail->size);
    json.Key("start_lba").Integer(detail->start_lba);
    json.Key("start_byte").Integer(detail->start_lba * kSectorBytes);
    json.Key("size_bytes").Integer(detail->size * kSectorBytes);
    json.Key("fsize").Integer(detail->fsize);
    json.Key("frag").Integer(detail->frag);
    json.Key("cpg").Integer(detail->cpg);
  }
  json.EndObject();
}

void LabelJson(JsonWriter& json, const LabelBlock& label) {
  const Number label_sector = label.lba ? Number(*label.lba + 1) : Number();
  json.BeginObject();
  json.Key("line").Integer(label.line);
  json.Key("type_name").Text(label.type_name);
  json.Key("lba").Of(label.lba);
  json.Key("label_sector").Of(label_sector);
  ChsJson(json.Key("chs"), label.chs);
  json.Key("rows").BeginArray();
  for (const PartitionRow& row : label.rows) RowJson(json, row);
  json.EndArray();
  if (const auto& detail = label.detail) {
    json.Key("counts_from").Text(detail->counts_from_slice ? "slice" : "disk");
    json.Key("fields").BeginObject();
    json.Key("d_typename").Text(detail->type_name);
    json.Key("d_packname").Text(detail->pack_name);
    json.Key("d_secsize").Integer(detail->secsize);
    json.Key("d_nsectors").Integer(detail->nsectors);
    json.Key("d_ntracks").Integer(detail->ntracks);
    json.Key("d_ncylinders").Integer(detail->ncylinders);
    json.Key("d_secpercyl").Integer(detail->secpercyl);
    json.Key("d_secperunit").Integer(detail->secperunit);
    json.Key("d_npartitions").Integer(detail->npartitions);
    if (detail->version) json.Key("d_version").Integer(*detail->version);
    if (detail->bstart) json.Key("d_bstart").Integer(*detail->bstart);
    if (detail->bend) json.Key("d_bend").Integer(*detail->bend);
    json.EndObject();
  }
  json.EndObject();
}

std::string_view KindName(SuperblockKind kind) {
  switch (kind) {
    case SuperblockKind::kSuperblock: return "superblock";
    case SuperblockKind::kCopy: return "copy";
    case SuperblockKind::kUnlisted: return "unlisted";
  }
  return "";
}

void FileSystemJson(JsonWriter& json, const SuperblockDetail& fs) {
  const std::int64_t bytes = fs.sound ? fs.size_fragments * fs.fsize : 0;
  json.BeginObject();
  json.Key("ufs").Integer(fs.ufs);
  json.Key("byte_order").Text(fs.big_endian ? "big" : "little");
  json.Key("sound").Boolean(fs.sound);
  json.Key("start_lba").Integer(fs.fs_start);
  json.Key("block_size").Integer(fs.bsize);
  json.Key("fragment_size").Integer(fs.fsize);
  json.Key("size_fragments").Integer(fs.size_fragments);
  if (fs.sblkno) json.Key("sblkno").Integer(*fs.sblkno);
  json.Key("size_sectors").Of(fs.sound ? Number(bytes / kSectorBytes) : Number());
  json.Key("size_bytes").Of(fs.sound ? Number(bytes) : Number());
  json.Key("mount").Text(fs.mount);
  if (fs.volume_name) {
    json.Key("volume_name").Text(*fs.volume_name);
  } else {
    json.Key("volume_name").Null();
  }
  json.Key("write_seconds").Integer(fs.write_seconds);
  if (fs.write_seconds > 0) {
    json.Key("write_time").Text(IsoTime(fs.write_seconds));
  } else {
    json.Key("write_time").Null();
  }
  json.Key("id").BeginArray();
  json.Integer(fs.id[0]);
  json.Integer(fs.id[1]);
  json.EndArray();
  json.Key("in_label_row");
  if (fs.row) {
    json.BeginObject();
    json.Key("label").Integer(fs.row->label);
    json.Key("n").Integer(fs.row->n);
    LetterJson(json.Key("letter"), fs.row->n);
    json.EndObject();
  } else {
    json.Null();
  }
  json.EndObject();
}

void SuperblockJson(JsonWriter& json, const SuperblockEntry& entry) {
  const bool unlisted = entry.kind == SuperblockKind::kUnlisted;
  Number sector = entry.location ? Number(*entry.location + 16) : Number();
  if (entry.sector) sector = *entry.sector;
  json.BeginObject();
  json.Key("line").Of(unlisted ? Number() : Number(entry.line));
  json.Key("kind").Text(KindName(entry.kind));
  json.Key("location").Of(entry.location);
  json.Key("sector").Of(sector);
  json.Key("chs");
  if (unlisted) {
    json.Null();
  } else {
    ChsJson(json, entry.chs);
  }
  if (entry.kind == SuperblockKind::kSuperblock) {
    json.Key("size_times_2").Of(entry.has_size_times_2 ? entry.size_times_2 : Number());
    json.Key("size").Of(entry.size);
    json.Key("bsize").Of(entry.bsize);
    json.Key("sblkno").Of(entry.sblkno);
    json.Key("sbsize").Of(entry.sbsize);
    json.Key("mount").Text(entry.mount);
    if (entry.write_time_iso.empty()) {
      json.Key("write_time").Null();
    } else {
      json.Key("write_time").Text(entry.write_time_iso);
    }
    json.Key("write_seconds").Of(entry.write_seconds);
    json.Key("write_time_text").Text(entry.write_time_text);
  }
  if (entry.sector) {
    json.Key("copy_of_previous").Boolean(entry.detail && entry.detail->copy);
    json.Key("fs");
    if (entry.detail) {
      FileSystemJson(json, *entry.detail);
    } else {
      json.Null();
    }
  }
  json.EndObject();
}

std::string_view OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kComplete: return "complete";
    case Outcome::kRefused: return "refused";
    case Outcome::kUsage: return "usage";
    case Outcome::kTimeOut: return "time-out";
  }
  return "";
}

// A text member that is null where the text is empty.
void TextOrNull(JsonWriter& json, std::string_view name, std::string_view text) {
  if (text.empty()) {
    json.Key(name).Null();
  } else {
    json.Key(name).Text(text);
  }
}

void RangeOrNull(JsonWriter& json, std::string_view name, const std::optional<SectorRange>& range) {
  json.Key(name);
  if (range) {
    RangeJson(json, *range);
  } else {
    json.Null();
  }
}

void ScanJson(JsonWriter& json, const ScanDetail& scan) {
  json.BeginObject();
  json.Key("exit_code").Integer(scan.exit_code);
  json.Key("disk").BeginObject();
  TextOrNull(json, "path", scan.disk_path);
  TextOrNull(json, "kind", scan.disk_kind);
  json.Key("sectors").Of(scan.disk_sectors);
  json.Key("bytes").Of(scan.disk_bytes);
  json.EndObject();
  json.Key("geometry_sectors").Integer(scan.geometry_sectors);
  RangeOrNull(json, "searched", scan.searched);
  RangeOrNull(json, "never_read", scan.never_read);
  json.Key("unreadable").BeginArray();
  for (const SectorRange& range : scan.unreadable) RangeJson(json, range);
  json.EndArray();
  json.Key("unlisted_labels").BeginArray();
  for (const UnlistedLabel& label : scan.unlisted_labels) {
    json.BeginObject();
    json.Key("kind").Text(label.kind);
    json.Key("lba").Integer(label.lba);
    json.Key("label_sector").Integer(label.lba + 1);
    json.EndObject();
  }
  json.EndArray();
  // Only a run of a part of the disk, or of all of it in windows, says so.
  if (scan.from_lba) json.Key("from_lba").Integer(*scan.from_lba);
  if (scan.whole_disk) json.Key("whole_disk").Boolean(true);
  json.EndObject();
}

std::string TwoDigits(std::int64_t value) {
  return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

std::string IsoTime(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days since 1970-01-01 to the civil date (the inverse of days-from-civil).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  std::string year_text = std::to_string(year);
  if (year_text.size() < 4) year_text.insert(0, 4 - year_text.size(), '0');
  return year_text + "-" + TwoDigits(month) + "-" + TwoDigits(day) + "T" + TwoDigits(rest / 3600) +
         ":" + TwoDigits(rest / 60 % 60) + ":" + TwoDigits(rest % 60) + "Z";
}

namespace {

void OutcomeJson(JsonWriter& json, const Report& report) {
  json.BeginObject();
  json.Key("kind").Text(OutcomeName(report.outcome));
  json.Key("line").Of(report.outcome_line ? Number(report.outcome_line) : Number());
  json.Key("messages").BeginArray();
  for (const std::string& message : report.messages) json.Text(message);
  json.EndArray();
  json.EndObject();
}

// The disk line and the range line, each null where the report has none.
void DiskAndRangeJson(JsonWriter& json, const Report& report) {
  json.Key("disk");
  if (const auto& disk = report.disk) {
    json.BeginObject();
    json.Key("line").Integer(disk->line);
    json.Key("word").Text(disk->word);
    json.Key("cylinders").Integer(disk->cylinders);
    json.Key("heads").Integer(disk->heads);
    json.Key("sectors").Integer(disk->sectors);
    json.Key("mb").Integer(disk->mb);
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("range");
  if (const auto& range = report.range) {
    json.BeginObject();
    json.Key("line").Integer(range->line);
    json.Key("start_cylinder").Integer(range->start_cylinder);
    json.Key("end_cylinder").Integer(range->end_cylinder);
    json.Key("disklabels_only").Boolean(range->disklabels_only);
    json.EndObject();
  } else {
    json.Null();
  }
}

void FindingsJson(JsonWriter& json, const Report& report) {
  json.Key("labels").BeginArray();
  for (const LabelBlock& label : report.labels) LabelJson(json, label);
  json.EndArray();
  json.Key("superblocks").BeginArray();
  for (const SuperblockEntry& entry : report.superblocks) SuperblockJson(json, entry);
  json.EndArray();
  json.Key("searched").BeginArray();
  for (const SearchedLine& line : report.searched) {
    json.BeginObject();
    json.Key("line").Integer(line.line);
    ChsJson(json.Key("chs"), line.chs);
    json.EndObject();
  }
  json.EndArray();
  json.Key("no_disklabels_found").Boolean(report.no_disklabels_found);
  json.Key("unreadable_sectors").Boolean(report.unreadable_sectors);
}

// The report file, null where the report tells of none.
void ReportFileJson(JsonWriter& json, const Report& report) {
  if (report.report_file.empty() && !report.report_file_write_error) {
    json.Null();
    return;
  }
  json.BeginObject();
  TextOrNull(json, "name", report.report_file);
  if (report.report_file_told) {
    json.Key("appended").Boolean(report.report_file_appended);
  } else {
    json.Key("appended").Null();
  }
  json.Key("write_error").Boolean(report.report_file_write_error);
  if (report.scan) TextOrNull(json, "host_path", report.scan->report_file_host_path);
  json.EndObject();
}

}  // namespace

void WriteDocumentJson(const Report& report, JsonSink& sink) {
  JsonWriter json(sink);
  json.BeginObject();
  json.Key("schema").Text("zandrel-report");
  json.Key("version").Integer(kJsonSchemaVersion);
  json.Key("source").Text(report.scan ? "scan" : "report");
  json.Key("sector_bytes").Integer(kSectorBytes);
  TextOrNull(json, "zandrel_version", report.version);
  TextOrNull(json, "notice", report.notice);
  TextOrNull(json, "os", report.os);
  json.Key("line_ends").Text(report.crlf_lines == 0             ? "lf"
                             : report.crlf_lines == report.lines ? "crlf"
                                                                 : "mixed");
  json.Key("lines").Integer(report.lines);
  OutcomeJson(json.Key("outcome"), report);
  DiskAndRangeJson(json, report);
  FindingsJson(json, report);
  ReportFileJson(json.Key("report_file"), report);
  if (report.scan) ScanJson(json.Key("scan"), *report.scan);
  json.EndObject();
  json.Raw("\n");
}

std::string DocumentJson(const Report& report) {
  std::string text;
  StringSink sink(text);
  WriteDocumentJson(report, sink);
  return text;
}

}  // namespace zandrel::document
