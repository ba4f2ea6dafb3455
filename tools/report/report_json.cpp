// Writes the report read back as JSON.
#include "tools/report/report_json.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace zandrel::readback {
namespace {

// One JSON value being built: objects and arrays keep their members on lines of their own.
class Json {
 public:
  static Json Raw(std::string text) { return Json(std::move(text)); }
  static Json Text(std::string_view text) { return Json(JsonString(text)); }
  static Json Integer(std::int64_t value) { return Json(std::to_string(value)); }
  static Json Boolean(bool value) { return Json(value ? "true" : "false"); }
  static Json Null() { return Json("null"); }
  static Json Of(const Number& number) { return number ? Integer(*number) : Null(); }

  static Json Object(std::vector<std::pair<std::string, Json>> members) {
    std::vector<std::string> parts;
    for (auto& [name, value] : members) parts.push_back(JsonString(name) + ": " + value.text_);
    return Json(Enclose("{", "}", parts));
  }
  static Json Array(std::vector<Json> values) {
    std::vector<std::string> parts;
    for (Json& value : values) parts.push_back(std::move(value.text_));
    return Json(Enclose("[", "]", parts));
  }

  const std::string& text() const { return text_; }

 private:
  explicit Json(std::string text) : text_(std::move(text)) {}

  // Members indented by two blanks more than their brackets.
  static std::string Enclose(std::string_view open, std::string_view close,
                             const std::vector<std::string>& parts) {
    if (parts.empty()) return std::string(open) + std::string(close);
    std::string text(open);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      text += "\n  ";
      for (char c : parts[i]) {
        text += c;
        if (c == '\n') text += "  ";
      }
      if (i + 1 < parts.size()) text += ",";
    }
    return text + "\n" + std::string(close);
  }

  std::string text_;
};

Json ChsJson(const Chs& chs) {
  return Json::Object({{"cylinder", Json::Of(chs.cylinder)},
                       {"head", Json::Of(chs.head)},
                       {"sector", Json::Of(chs.sector)}});
}

Json RowJson(const PartitionRow& row) {
  return Json::Object({{"line", Json::Integer(row.line)},
                       {"n", Json::Integer(row.n)},
                       {"letter", Json::Text(std::string(1, static_cast<char>('a' + row.n - 1)))},
                       {"id", Json::Integer(row.id)},
                       {"type", Json::Text(row.type)},
                       {"lba", Json::Of(row.lba)},
                       {"offset", Json::Of(row.offset)},
                       {"num", Json::Of(row.num)},
                       {"mb", Json::Of(row.mb)},
                       {"start_chs", ChsJson(row.start)},
                       {"end_chs", ChsJson(row.end)}});
}

Json LabelJson(const LabelBlock& label) {
  std::vector<Json> rows;
  for (const PartitionRow& row : label.rows) rows.push_back(RowJson(row));
  const Number label_sector = label.lba ? Number(*label.lba + 1) : Number();
  return Json::Object({{"line", Json::Integer(label.line)},
                       {"type_name", Json::Text(label.type_name)},
                       {"lba", Json::Of(label.lba)},
                       {"label_sector", Json::Of(label_sector)},
                       {"chs", ChsJson(label.chs)},
                       {"rows", Json::Array(std::move(rows))}});
}

Json SuperblockJson(const SuperblockEntry& entry) {
  const Number sector = entry.location ? Number(*entry.location + 16) : Number();
  std::vector<std::pair<std::string, Json>> members = {
      {"line", Json::Integer(entry.line)},
      {"kind", Json::Text(entry.kind == SuperblockKind::kCopy ? "copy" : "superblock")},
      {"location", Json::Of(entry.location)},
      {"sector", Json::Of(sector)},
      {"chs", ChsJson(entry.chs)},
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

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string ReportJson(const Report& report) {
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
    report_file = Json::Object({{"name", optional_text(report.report_file)},
                                {"appended", report.report_file_told
                                                 ? Json::Boolean(report.report_file_appended)
                                                 : Json::Null()},
                                {"write_error", Json::Boolean(report.report_file_write_error)}});
  }
  const std::string_view line_ends = report.crlf_lines == 0 ? "lf"
                                     : report.crlf_lines == report.lines ? "crlf"
                                                                         : "mixed";
  const Json document = Json::Object({
      {"schema", Json::Text("zandrel-report")},
      {"version", Json::Integer(kJsonSchemaVersion)},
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
  });
  return document.text() + "\n";
}

}  // namespace zandrel::readback
