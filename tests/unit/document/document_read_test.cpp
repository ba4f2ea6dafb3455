// A document given back to zandrel-report: the JSON grammar, and the document read into the
// model, which writes the same text again. Every end-to-end run reads its own document back
// too (tests/support/run_zandrel.cpp); these are the cases no scan writes.
#include "document/document_read.h"

#include <gtest/gtest.h>

#include "document/document_json.h"
#include "document/json_value.h"

namespace zandrel::document {
namespace {

struct TextCase {
  std::string text;
  std::string expected;  // the value's text, or the message of a refusal
  int line = 1;
};

TEST(JsonValue, ReadsWhatTheGrammarAllows) {
  const TextCase cases[] = {
      {"-0", "-0"},
      {" 1.5e-3 ", "1.5e-3"},
      {"\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "a\"\\/\b\f\n\r\t"},
      // A byte of a disk's text, as the writer gives it; another character in UTF-8.
      {"\"\\u00e9\"", "\xe9"},
      {"\"\\u20ac\"", "\xe2\x82\xac"},
      {"\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80"},
      {"true", "true"},
  };
  for (const TextCase& test_case : cases) {
    const std::optional<JsonValue> value = ParseJson(test_case.text);
    ASSERT_TRUE(value) << test_case.text;
    EXPECT_EQ(value->text, test_case.expected) << test_case.text;
  }
}

TEST(JsonValue, RefusesWhatTheGrammarDoesNotAllowWithTheLine) {
  const TextCase cases[] = {
      {"", "the text ends where a value was expected"},
      {"{\n\"a\": 1,\n}", "expected a string", 3},
      {"[1,\n2", "expected ',' or ']' in an array", 2},
      {"{\"a\" 1}", "expected ':' after a member's name"},
      {"01", "text after the JSON value"},
      {"1.", "expected a value"},
      {"-", "expected a value"},
      {"tru", "expected a value"},
      {"\"a\x01\"", "a control character inside a string"},
      {"\"\\x\"", "an unknown escape in a string"},
      {"\"\\u12\"", "\\u without four hexadecimal digits"},
      {"\"\\u12g4\"", "\\u without four hexadecimal digits"},
      {"\"\\ud800\"", "a high surrogate without its low one"},
      {"\"\\udc00\"", "a lone low surrogate"},
      {"\"abc", "a string without its closing quote"},
      {"{} {}", "text after the JSON value"},
  };
  for (const TextCase& test_case : cases) {
    JsonError error;
    EXPECT_FALSE(ParseJson(test_case.text, &error)) << test_case.text;
    EXPECT_EQ(error.message, test_case.expected) << test_case.text;
    EXPECT_EQ(error.line, test_case.line) << test_case.text;
  }
}

TEST(JsonValue, NestsAsDeepAsItsLimitAndNoDeeper) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(ParseJson(nested(kJsonDepth)));
  JsonError error;
  EXPECT_FALSE(ParseJson(nested(kJsonDepth + 1), &error));
  EXPECT_EQ(error.message, "arrays and objects nested too deep");
  // Far deeper than the stack would bear, were it followed.
  EXPECT_FALSE(ParseJson(nested(1000000)));
}

TEST(JsonValue, IntegersOf64Bits) {
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"0", 0},
      {"-17", -17},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseJson(text)->Integer(), expected) << text;
  }
  EXPECT_EQ(ParseJson("\"1\"")->Integer(), std::nullopt);
}

// A scan's document with a field of every kind set, as no single scan has them.
Report EveryField() {
  Report report;
  report.version = "1.0";
  report.notice = "(C) 2026";
  report.os = "DOS 7.10";
  report.disk = DiskLine{13, "1", 130, 16, 63, 64};
  report.range = RangeLine{15, 0, 129, true};
  LabelBlock label;
  label.line = 18;
  label.type_name = "ab\xe9";
  label.lba = 63;
  label.chs = Chs{0, 1, 1};
  PartitionRow row;
  row.line = 19;
  row.n = 1;
  row.id = 7;
  row.type = "BSDFFS";
  row.lba = 64;
  row.offset = 1;
  row.num = std::nullopt;  // a dash mark
  row.mb = 16;
  row.start = Chs{0, 1, 2};
  row.end = Chs{std::nullopt, 2, 3};
  row.detail = RowDetail{2048, 8, 16, 64, 1000000000};
  label.rows.push_back(row);
  LabelDetail detail;
  detail.type_name = "SCSI disk";
  detail.pack_name = "fictitious";
  detail.secsize = 512;
  detail.nsectors = 63;
  detail.ntracks = 255;
  detail.ncylinders = 16;
  detail.secpercyl = 16065;
  detail.secperunit = 262144;
  detail.npartitions = 16;
  detail.version = 1;
  detail.bstart = 63;
  detail.bend = 0x100000000;
  label.detail = detail;
  report.labels.push_back(label);
  SuperblockEntry block;
  block.line = 25;
  block.location = 63;
  block.chs = Chs{0, 1, 1};
  block.has_size_times_2 = true;
  block.size_times_2 = 16384;
  block.size = 8192;
  block.bsize = 16384;
  block.sblkno = 8;
  block.sbsize = 2048;
  block.mount = " /usr";
  block.write_time_text = "2020.09.13  12:26:40";
  block.write_seconds = 1600000000;
  block.write_time_iso = "2020-09-13T12:26:40Z";
  block.sector = 79;
  SuperblockDetail fs;
  fs.fs_start = 63;
  fs.bsize = 16384;
  fs.fsize = 2048;
  fs.size_fragments = 8192;
  fs.sblkno = 8;
  fs.sound = true;
  fs.mount = "/usr";
  fs.write_seconds = 1600000000;
  fs.id[0] = 0xFFFFFFFF;
  fs.id[1] = 7;
  fs.row = LabelRowRef{0, 1};
  block.detail = fs;
  report.superblocks.push_back(block);
  SuperblockEntry copy;
  copy.line = 34;
  copy.kind = SuperblockKind::kCopy;
  copy.location = 95;
  copy.chs = Chs{0, 1, 33};
  copy.sector = 111;
  copy.detail = fs;
  copy.detail->copy = true;
  report.superblocks.push_back(copy);
  SuperblockEntry unlisted;
  unlisted.kind = SuperblockKind::kUnlisted;
  unlisted.sector = 5000;
  SuperblockDetail ufs2;
  ufs2.ufs = 2;
  ufs2.big_endian = true;
  ufs2.fs_start = 4872;
  ufs2.bsize = 3000;  // not sound: no size
  ufs2.fsize = 4096;
  ufs2.size_fragments = 0x100000005;
  ufs2.volume_name = "data";
  ufs2.write_seconds = -1;
  unlisted.detail = ufs2;
  report.superblocks.push_back(unlisted);
  SuperblockEntry unread;
  unread.kind = SuperblockKind::kUnlisted;
  unread.sector = 6000;
  report.superblocks.push_back(unread);
  report.searched.push_back(SearchedLine{36, Chs{100, 0, 1}});
  report.unreadable_sectors = true;
  report.outcome = Outcome::kTimeOut;
  report.messages = {"Disk timeout."};
  report.outcome_line = 38;
  report.report_file = "R.TXT";
  report.report_file_told = true;
  report.report_file_appended = true;
  report.lines = 40;
  report.crlf_lines = 3;
  ScanDetail scan;
  scan.disk_path = "disk.img";
  scan.disk_kind = "image";
  scan.disk_sectors = 262144;
  scan.disk_bytes = 262144 * 512LL;
  scan.searched = SectorRange{0, 259079};
  scan.never_read = SectorRange{259080, 262079};
  scan.geometry_sectors = 262080;
  scan.unreadable = {{700, 702}};
  scan.unlisted_labels = {{"disklabel64", 2047}};
  scan.report_file_host_path = "/srv/r.txt";
  scan.exit_code = 3;
  report.scan = scan;
  return report;
}

TEST(ReadDocument, EveryFieldReadBackGivesTheSameText) {
  Report scan = EveryField();
  Report report = scan;
  report.scan.reset();
  for (auto& label : report.labels) {
    label.detail.reset();
    for (auto& row : label.rows) row.detail.reset();
  }
  report.superblocks.resize(2);
  for (auto& entry : report.superblocks) {
    entry.sector.reset();
    entry.detail.reset();
  }
  report.report_file_told = false;
  report.report_file_write_error = true;
  report.crlf_lines = 0;
  for (const Report& written : {scan, report}) {
    const std::string text = DocumentJson(written);
    const DocumentRead read = ReadDocument(text);
    ASSERT_TRUE(read.report) << read.line << ": " << read.message << "\n" << text;
    EXPECT_EQ(DocumentJson(*read.report), text);
  }
  // A document of before OpenBSD's bounds and fs_sblkno were written is read without them.
  Report older = scan;
  older.labels[0].detail->version.reset();
  older.labels[0].detail->bstart.reset();
  older.labels[0].detail->bend.reset();
  older.superblocks[0].detail->sblkno.reset();
  const DocumentRead read = ReadDocument(DocumentJson(older));
  ASSERT_TRUE(read.report) << read.message;
  EXPECT_FALSE(read.report->labels[0].detail->bend);
  EXPECT_FALSE(read.report->superblocks[0].detail->sblkno);
}

// Each change of the document's text, and what the reader says of it.
TEST(ReadDocument, RefusesWhatNoDocumentHoldsNamingTheMember) {
  const std::string text = DocumentJson(EveryField());
  const auto changed = [&text](const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    std::string copy = text;
    return at == std::string::npos ? copy : copy.replace(at, from.size(), to);
  };
  const std::pair<std::string, std::string> cases[] = {
      {changed("\"zandrel-report\"", "\"other\""),
       "document: not a zandrel document (no \"schema\": \"zandrel-report\")"},
      {changed("\"version\": 1,", "\"version\": 2,"),
       "document.version: a document of schema version 2; this one reads 1"},
      {changed("\"lines\": 40,", ""), "document: no member \"lines\""},
      {changed("\"sector_bytes\": 512,", ""), "document: no member \"sector_bytes\""},
      {changed("\"sector_bytes\": 512,", "\"sector_bytes\": 4096,"), "document.sector_bytes: not 512"},
      {changed("\"n\": 1,", "\"n\": 9,"), "document.labels[0].rows[0].n: not 1 to 8"},
      {changed("\"lba\": 63,", "\"lba\": \"63\","),
       "document.labels[0].lba: expected an integer of 32 bits or null"},
      // Numbers past what a report prints, a sector the scan gives, or a disk line holds.
      {changed("\"lba\": 63,", "\"lba\": 2147483648,"),
       "document.labels[0].lba: expected an integer of 32 bits or null"},
      {changed("\"sector\": 79,", "\"sector\": 9007199254740993,"),
       "document.superblocks[0].sector: expected an integer of at most 2^53 or null"},
      {changed("\"heads\": 16,", "\"heads\": 256,"), "document.disk.heads: not -2147483648 to 255"},
      {changed("\"counts_from\": \"disk\"", "\"counts_from\": \"both\""),
       "document.labels[0].counts_from: expected one of \"disk\", \"slice\""},
      {changed("\"ufs\": 1,", "\"ufs\": 3,"), "document.superblocks[0].fs.ufs: not 1 or 2"},
      {changed("\"id\": [\n", "\"id\": [\n            1,\n"),
       "document.superblocks[0].fs.id: expected two numbers of 32 bits"},
      {changed("\"source\": \"scan\"", "\"source\": \"report\""),
       "document: \"scan\" in a report's"},
      {changed("\"kind\": \"time-out\"", "\"kind\": \"done\""),
       "document.outcome.kind: expected one of \"complete\", \"refused\", \"usage\", \"time-out\""},
  };
  for (const auto& [document, message] : cases) {
    const DocumentRead read = ReadDocument(document);
    EXPECT_FALSE(read.report) << message;
    EXPECT_EQ(read.message, message);
    EXPECT_GT(read.line, 0) << message;
  }
  const DocumentRead not_json = ReadDocument("{\"schema\": ");
  EXPECT_EQ(not_json.message, "not JSON: the text ends where a value was expected");
}

}  // namespace
}  // namespace zandrel::document
