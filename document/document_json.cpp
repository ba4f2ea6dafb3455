// Writes a run's document as JSON.
#include "document/document_json.h"

#include <utility>
#include <vector>

#include "document/json_text.h"

namespace zandrel::document {
namespace {

using Members = std::vector<std::pair<std::string, Json>>;

Json ChsJson(const Chs& chs) {
  return Json::Object({{"cylinder", Json::Of(chs.cylinder)},
                       {"head", Json::Of(chs.head)},
                       {"sector", Json::Of(chs.sector)}});
}

Json RangeJson(const SectorRange& range) {
  return Json::Object({{"first", Json::Integer(range.first)}, {"last", Json::Integer(range.last)}});
}

std::string Letter(int n) { return std::string(1, static_cast<char>('a' + n - 1)); }

Json RowJson(const PartitionRow& row) {
  Members members = {{"line", Json::Integer(row.line)},
                     {"n", Json::Integer(row.n)},
                     {"letter", Json::Text(Letter(row.n))},
                     {"id", Json::Integer(row.id)},
                     {"type", Json::Text(row.type)},
                     {"lba", Json::Of(row.lba)},
                     {"offset", Json::Of(row.offset)},
                     {"num", Json::Of(row.num)},
                     {"mb", Json::Of(row.mb)},
                     {"start_chs", ChsJson(row.start)},
                     {"end_chs", ChsJson(row.end)}};
  if (const auto& detail = row.detail) {
    members.insert(members.end(),
                   {{"size", Json::Integer(detail->size)},
                    {"start_lba", Json::Integer(detail->start_lba)},
                    {"start_byte", Json::Integer(detail->start_lba * kSectorBytes)},
                    {"size_bytes", Json::Integer(detail->size * kSectorBytes)},
                    {"fsize", Json::Integer(detail->fsize)},
                    {"frag", Json::Integer(detail->frag)},
                    {"cpg", Json::Integer(detail->cpg)}});
  }
  return Json::Object(std::move(members));
}

Json LabelJson(const LabelBlock& label) {
  std::vector<Json> rows;
  for (const PartitionRow& row : label.rows) rows.push_back(RowJson(row));
  const Number label_sector = label.lba ? Number(*label.lba + 1) : Number();
  Members members = {{"line", Json::Integer(label.line)},
                     {"type_name", Json::Text(label.type_name)},
                     {"lba", Json::Of(label.lba)},
                     {"label_sector", Json::Of(label_sector)},
                     {"chs", ChsJson(label.chs)},
                     {"rows", Json::Array(std::move(rows))}};
  if (const auto& detail = label.detail) {
    Members fields = {{"d_typename", Json::Text(detail->type_name)},
                      {"d_packname", Json::Text(detail->pack_name)},
                      {"d_secsize", Json::Integer(detail->secsize)},
                      {"d_nsectors", Json::Integer(detail->nsectors)},
                      {"d_ntracks", Json::Integer(detail->ntracks)},
                      {"d_ncylinders", Json::Integer(detail->ncylinders)},
                      {"d_secpercyl", Json::Integer(detail->secpercyl)},
                      {"d_secperunit", Json::Integer(detail->secperunit)},
                      {"d_npartitions", Json::Integer(detail->npartitions)}};
    if (detail->version) fields.emplace_back("d_version", Json::Integer(*detail->version));
    if (detail->bstart) fields.emplace_back("d_bstart", Json::Integer(*detail->bstart));
    if (detail->bend) fields.emplace_back("d_bend", Json::Integer(*detail->bend));
    members.insert(members.end(),
                   {{"counts_from", Json::Text(detail->counts_from_slice ? "slice" : "disk")},
                    {"fields", Json::Object(std::move(fields))}});
  }
  return Json::Object(std::move(members));
}

std::string_view KindName(SuperblockKind kind) {
  switch (kind) {
    case SuperblockKind::kSuperblock: return "superblock";
    case SuperblockKind::kCopy: return "copy";
    case SuperblockKind::kUnlisted: return "unlisted";
  }
  return "";
}

Json FileSystemJson(const SuperblockDetail& fs) {
  const std::int64_t bytes = fs.sound ? fs.size_fragments * fs.fsize : 0;
  Json row = Json::Null();
  if (fs.row) {
    row = Json::Object({{"label", Json::Integer(fs.row->label)},
                        {"n", Json::Integer(fs.row->n)},
                        {"letter", Json::Text(Letter(fs.row->n))}});
  }
  Members members = {
      {"ufs", Json::Integer(fs.ufs)},
      {"byte_order", Json::Text(fs.big_endian ? "big" : "little")},
      {"sound", Json::Boolean(fs.sound)},
      {"start_lba", Json::Integer(fs.fs_start)},
      {"block_size", Json::Integer(fs.bsize)},
      {"fragment_size", Json::Integer(fs.fsize)},
      {"size_fragments", Json::Integer(fs.size_fragments)}};
  if (fs.sblkno) members.emplace_back("sblkno", Json::Integer(*fs.sblkno));
  members.insert(members.end(), {
      {"size_sectors", fs.sound ? Json::Integer(bytes / kSectorBytes) : Json::Null()},
      {"size_bytes", fs.sound ? Json::Integer(bytes) : Json::Null()},
      {"mount", Json::Text(fs.mount)},
      {"volume_name", fs.volume_name ? Json::Text(*fs.volume_name) : Json::Null()},
      {"write_seconds", Json::Integer(fs.write_seconds)},
      {"write_time", fs.write_seconds > 0 ? Json::Text(IsoTime(fs.write_seconds)) : Json::Null()},
      {"id", Json::Array({Json::Integer(fs.id[0]), Json::Integer(fs.id[1])})},
      {"in_label_row", std::move(row)},
  });
  return Json::Object(std::move(members));
}

Json SuperblockJson(const SuperblockEntry& entry) {
  Number sector = entry.location ? Number(*entry.location + 16) : Number();
  if (entry.sector) sector = *entry.sector;
  Members members = {
      {"line", entry.kind == SuperblockKind::kUnlisted ? Json::Null() : Json::Integer(entry.line)},
      {"kind", Json::Text(KindName(entry.kind))},
      {"location", Json::Of(entry.location)},
      {"sector", Json::Of(sector)},
      {"chs", entry.kind == SuperblockKind::kUnlisted ? Json::Null() : ChsJson(entry.chs)},
  };
  if (entry.kind == SuperblockKind::kSuperblock) {
    members.insert(members.end(),
                   {{"size_times_2", entry.has_size_times_2 ? Json::Of(entry.size_times_2)
                                                            : Json::Null()},
                    {"size", Json::Of(entry.size)},
                    {"bsize", Json::Of(entry.bsize)},
                    {"sblkno", Json::Of(entry.sblkno)},
                    {"sbsize", Json::Of(entry.sbsize)},
                    {"mount", Json::Text(entry.mount)},
                    {"write_time", entry.write_time_iso.empty()
                                       ? Json::Null()
                                       : Json::Text(entry.write_time_iso)},
                    {"write_seconds", entry.write_seconds ? Json::Integer(*entry.write_seconds)
                                                          : Json::Null()},
                    {"write_time_text", Json::Text(entry.write_time_text)}});
  }
  if (entry.sector) {
    members.insert(members.end(),
                   {{"copy_of_previous", Json::Boolean(entry.detail && entry.detail->copy)},
                    {"fs", entry.detail ? FileSystemJson(*entry.detail) : Json::Null()}});
  }
  return Json::Object(std::move(members));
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

Json ScanJson(const ScanDetail& scan) {
  std::vector<Json> unreadable, unlisted;
  for (const SectorRange& range : scan.unreadable) unreadable.push_back(RangeJson(range));
  for (const UnlistedLabel& label : scan.unlisted_labels) {
    unlisted.push_back(Json::Object({{"kind", Json::Text(label.kind)},
                                     {"lba", Json::Integer(label.lba)},
                                     {"label_sector", Json::Integer(label.lba + 1)}}));
  }
  const auto optional_number = [](const std::optional<std::int64_t>& value) {
    return value ? Json::Integer(*value) : Json::Null();
  };
  Members members = {
      {"exit_code", Json::Integer(scan.exit_code)},
      {"disk", Json::Object({{"path", scan.disk_path.empty() ? Json::Null()
                                                             : Json::Text(scan.disk_path)},
                             {"kind", scan.disk_kind.empty() ? Json::Null()
                                                             : Json::Text(scan.disk_kind)},
                             {"sectors", optional_number(scan.disk_sectors)},
                             {"bytes", optional_number(scan.disk_bytes)}})},
      {"geometry_sectors", Json::Integer(scan.geometry_sectors)},
      {"searched", scan.searched ? RangeJson(*scan.searched) : Json::Null()},
      {"never_read", scan.never_read ? RangeJson(*scan.never_read) : Json::Null()},
      {"unreadable", Json::Array(std::move(unreadable))},
      {"unlisted_labels", Json::Array(std::move(unlisted))},
  };
  // Only a run of a part of the disk, or of all of it in windows, says so.
  if (scan.from_lba) members.emplace_back("from_lba", Json::Integer(*scan.from_lba));
  if (scan.whole_disk) members.emplace_back("whole_disk", Json::Boolean(true));
  return Json::Object(std::move(members));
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


std::string DocumentJson(const Report& report) {
  const auto optional_text = [](const std::string& text) {
    return text.empty() ? Json::Null() : Json::Text(text);
  };
  Json disk = Json::Null();
  if (report.disk) {
    disk = Json::Object({{"line", Json::Integer(report.disk->line)},
                         {"word", Json::Text(report.disk->word)},
                         {"cylinders", Json::Integer(report.disk->cylinders)},
                         {"heads", Json::Integer(report.disk->heads)},
                         {"sectors", Json::Integer(report.disk->sectors)},
                         {"mb", Json::Integer(report.disk->mb)}});
  }
  Json range = Json::Null();
  if (report.range) {
    range = Json::Object({{"line", Json::Integer(report.range->line)},
                          {"start_cylinder", Json::Integer(report.range->start_cylinder)},
                          {"end_cylinder", Json::Integer(report.range->end_cylinder)},
                          {"disklabels_only", Json::Boolean(report.range->disklabels_only)}});
  }
  std::vector<Json> labels, superblocks, searched, messages;
  for (const LabelBlock& label : report.labels) labels.push_back(LabelJson(label));
  for (const SuperblockEntry& entry : report.superblocks) superblocks.push_back(SuperblockJson(entry));
  for (const SearchedLine& line : report.searched) {
    searched.push_back(Json::Object({{"line", Json::Integer(line.line)},
                                     {"chs", ChsJson(line.chs)}}));
  }
  for (const std::string& message : report.messages) messages.push_back(Json::Text(message));
  Json report_file = Json::Null();
  if (!report.report_file.empty() || report.report_file_write_error) {
    Members members = {{"name", optional_text(report.report_file)},
                       {"appended", report.report_file_told
                                        ? Json::Boolean(report.report_file_appended)
                                        : Json::Null()},
                       {"write_error", Json::Boolean(report.report_file_write_error)}};
    if (report.scan) {
      members.emplace_back("host_path", optional_text(report.scan->report_file_host_path));
    }
    report_file = Json::Object(std::move(members));
  }
  const std::string_view line_ends = report.crlf_lines == 0 ? "lf"
                                     : report.crlf_lines == report.lines ? "crlf"
                                                                         : "mixed";
  Members members = {
      {"schema", Json::Text("zandrel-report")},
      {"version", Json::Integer(kJsonSchemaVersion)},
      {"source", Json::Text(report.scan ? "scan" : "report")},
      {"sector_bytes", Json::Integer(kSectorBytes)},
      {"zandrel_version", optional_text(report.version)},
      {"notice", optional_text(report.notice)},
      {"os", optional_text(report.os)},
      {"line_ends", Json::Text(line_ends)},
      {"lines", Json::Integer(report.lines)},
      {"outcome", Json::Object({{"kind", Json::Text(OutcomeName(report.outcome))},
                                {"line", report.outcome_line ? Json::Integer(report.outcome_line)
                                                             : Json::Null()},
                                {"messages", Json::Array(std::move(messages))}})},
      {"disk", std::move(disk)},
      {"range", std::move(range)},
      {"labels", Json::Array(std::move(labels))},
      {"superblocks", Json::Array(std::move(superblocks))},
      {"searched", Json::Array(std::move(searched))},
      {"no_disklabels_found", Json::Boolean(report.no_disklabels_found)},
      {"unreadable_sectors", Json::Boolean(report.unreadable_sectors)},
      {"report_file", std::move(report_file)},
  };
  if (report.scan) members.emplace_back("scan", ScanJson(*report.scan));
  return Json::Object(std::move(members)).text() + "\n";
}

}  // namespace zandrel::document
