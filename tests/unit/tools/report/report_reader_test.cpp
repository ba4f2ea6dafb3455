// The reader on whole report texts: every kind of line, both line ends, the outcomes, and the
// texts it must refuse with the number of the line at fault.
#include "tools/report/report_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/report_texts.h"
#include "document/document_json.h"
#include "document/json_text.h"

namespace zandrel::readback {
namespace {

using document::DocumentJson;
using document::JsonString;

using test::Lines;
using test::Scan;
using e2e::FileText;
using e2e::Join;
using e2e::Opening;
using e2e::ScreenText;

// The README's sample scan, abridged to one superblock, one copy and a progress line.
const Lines kSampleBody = {
    "ZANDREL IMAGE       63                            0   1  1",
    "1 07 BSDFFS         63        0    32768    16    0   1  1   32   9  8  ",
    "2 01 SWAP        32831    32768    16384     8   32   9  9   48  13 12  ",
    "3 00 UNUSED         63        0   131009    63    0   1  1  130   0 32  ",
    "5 07 BSDFFS      49215    49152    81857    39   48  13 13  130   0 32  ",
    "",
    "Superblock location minus 16:         63          0   1  1",
    "size * 2                                   16384",
    "size:   number of blocks in fs              8192",
    "bsize:  size of basic blocks in fs         16384",
    "sblkno: addr of super-block in filesys         8",
    "sbsize: actual size of super block          2048",
    "mount: /",
    "write time: 2026.10.14  09:30:00",
    "",
    "Location of similar minus 16:       8271          8   3 19",
    "",
    "     Searched                                   100   0  1",
};

// What kSampleBody says, field by field, whichever line ends it came with.
void ExpectTheAbridgedSample(const Report& report) {
  EXPECT_EQ(report.version, "1.0");
  EXPECT_EQ(report.os, "DOS 7.10");
  ASSERT_TRUE(report.disk);
  EXPECT_EQ(report.disk->line, 13);
  EXPECT_EQ(report.disk->word, "1");
  EXPECT_EQ(report.disk->cylinders, 130);
  EXPECT_EQ(report.disk->heads, 16);
  EXPECT_EQ(report.disk->sectors, 63);
  EXPECT_EQ(report.disk->mb, 64);
  ASSERT_TRUE(report.range);
  EXPECT_EQ(report.range->end_cylinder, 129);
  EXPECT_FALSE(report.range->disklabels_only);
  ASSERT_EQ(report.labels.size(), 1u);
  const LabelBlock& label = report.labels[0];
  EXPECT_EQ(label.line, 18);
  EXPECT_EQ(label.type_name, "ZANDREL IMAGE");
  EXPECT_EQ(label.lba, 63);
  EXPECT_EQ(label.chs.head, 1);
  ASSERT_EQ(label.rows.size(), 4u);
  const PartitionRow& e = label.rows[3];
  EXPECT_EQ(e.line, 22);
  EXPECT_EQ(e.n, 5);
  EXPECT_EQ(e.id, 7);
  EXPECT_EQ(e.type, "BSDFFS");
  EXPECT_EQ(e.lba, 49215);
  EXPECT_EQ(e.offset, 49152);
  EXPECT_EQ(e.num, 81857);
  EXPECT_EQ(e.mb, 39);
  EXPECT_EQ(e.start.cylinder, 48);
  EXPECT_EQ(e.end.sector, 32);
  ASSERT_EQ(report.superblocks.size(), 2u);
  const SuperblockEntry& primary = report.superblocks[0];
  EXPECT_EQ(primary.kind, SuperblockKind::kSuperblock);
  EXPECT_EQ(primary.line, 24);
  EXPECT_EQ(primary.location, 63);
  EXPECT_TRUE(primary.has_size_times_2);
  EXPECT_EQ(primary.size_times_2, 16384);
  EXPECT_EQ(primary.size, 8192);
  EXPECT_EQ(primary.bsize, 16384);
  EXPECT_EQ(primary.sblkno, 8);
  EXPECT_EQ(primary.sbsize, 2048);
  EXPECT_EQ(primary.mount, "/");
  EXPECT_EQ(primary.write_time_iso, "2026-10-14T09:30:00Z");
  EXPECT_EQ(primary.write_seconds, 1791970200);  // 2026-10-14 09:30:00 UTC
  const SuperblockEntry& copy = report.superblocks[1];
  EXPECT_EQ(copy.kind, SuperblockKind::kCopy);
  EXPECT_EQ(copy.location, 8271);
  EXPECT_EQ(copy.chs.sector, 19);
  ASSERT_EQ(report.searched.size(), 1u);
  EXPECT_EQ(report.searched[0].chs.cylinder, 100);
  EXPECT_EQ(report.outcome, Outcome::kComplete);
  EXPECT_FALSE(report.no_disklabels_found);
}

// The screen's line ends, and the report file's CR LF: the same fields, and every line of
// the file counted as one that ended in CR LF.
TEST(ReportReader, ReadsEveryLineOfAScanOnTheScreenAndInTheFile) {
  const ReadResult screen = ReadReport(ScreenText(Scan(kSampleBody)));
  ASSERT_TRUE(screen.report) << screen.error.line << ": " << screen.error.message;
  ExpectTheAbridgedSample(*screen.report);
  EXPECT_EQ(screen.report->crlf_lines, 0);
  const ReadResult file = ReadReport(FileText(Scan(kSampleBody)));
  ASSERT_TRUE(file.report) << file.error.line << ": " << file.error.message;
  ExpectTheAbridgedSample(*file.report);
  EXPECT_EQ(file.report->lines, screen.report->lines);
  EXPECT_EQ(file.report->crlf_lines, file.report->lines);
}

TEST(ReportReader, TrailingBlanksACopyLostArePutBack) {
  Lines body = kSampleBody;
  for (std::string& line : body) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  body[12] = "mount:";
  const ReadResult read = ReadReport(ScreenText(Scan(body)));
  ASSERT_TRUE(read.report) << read.error.line << ": " << read.error.message;
  EXPECT_EQ(read.report->labels[0].rows.size(), 4u);
  EXPECT_EQ(read.report->superblocks[0].mount, "");
}

TEST(ReportReader, DashMarksAreNumbersWithoutValue) {
  // The dash marks of widths 9, 6, 5, 4, 3 and 10.
  const std::string dash9 = "      ---", dash10 = "       ---";
  const Lines body = {
      std::string(13, ' ') + dash9 + std::string(24, ' ') + "    0   1  1",
      "1 C8         " + dash9 + dash9 + dash9 + "   ---" + "    0   1  1" + "  ---" + " ---" + " --" +
          "  ",
      "",
      "Superblock location minus 16: " + dash10 + "          0   1  1",
      "size:   number of blocks in fs        " + dash10,
      "bsize:  size of basic blocks in fs         16384",
      "sblkno: addr of super-block in filesys         8",
      "sbsize: actual size of super block          2048",
      "mount:  spaced",
      "write time:  0",
      "",
  };
  const ReadResult read = ReadReport(ScreenText(Scan(body)));
  ASSERT_TRUE(read.report) << read.error.line << ": " << read.error.message;
  const LabelBlock& label = read.report->labels[0];
  EXPECT_EQ(label.type_name, "");
  EXPECT_FALSE(label.lba);
  const PartitionRow& row = label.rows[0];
  EXPECT_EQ(row.id, 0xC8);
  EXPECT_EQ(row.type, "");
  EXPECT_FALSE(row.lba || row.offset || row.num || row.mb || row.end.cylinder || row.end.head ||
               row.end.sector);
  EXPECT_EQ(row.start.cylinder, 0);
  const SuperblockEntry& entry = read.report->superblocks[0];
  EXPECT_FALSE(entry.location || entry.size || entry.has_size_times_2);
  EXPECT_EQ(entry.mount, " spaced");  // leading blanks of a mount point stay
  EXPECT_EQ(entry.write_seconds, 0);
  EXPECT_EQ(entry.write_time_iso, "");
  const std::string json = DocumentJson(*read.report);
  EXPECT_NE(json.find("\"lba\": null"), std::string::npos);
  EXPECT_NE(json.find("\"size_times_2\": null"), std::string::npos);
}

// What the write time line may hold, and what the JSON makes of it.
struct WriteTimeCase {
  std::string text;
  std::string iso;
  std::optional<std::int64_t> seconds;
};

TEST(ReportReader, WriteTimes) {
  const WriteTimeCase cases[] = {
      {"1970.01.01  00:00:01", "1970-01-01T00:00:01Z", 1},
      {"1972.02.29  12:00:00", "1972-02-29T12:00:00Z", 68212800},
      {"2020.12.31  23:59:59", "2020-12-31T23:59:59Z", 1609459199},
      // Years after 2020, up to the last second of a signed 32-bit time stamp.
      {"2021.01.01  00:00:00", "2021-01-01T00:00:00Z", 1609459200},
      {"2023.11.14  22:13:20", "2023-11-14T22:13:20Z", 1700000000},
      {"2038.01.19  03:14:07", "2038-01-19T03:14:07Z", 2147483647},
      // An hour out of range, which no scan prints: no calendar time.
      {"2020.12.31  24:00:00", "", std::nullopt},
      {" 0", "", 0},
      {"-5", "", -5},
  };
  for (const WriteTimeCase& test_case : cases) {
    const Lines body = {
        "Superblock location minus 16:          0          0   0  1",
        "size:   number of blocks in fs              4096",
        "bsize:  size of basic blocks in fs          8192",
        "sblkno: addr of super-block in filesys        16",
        "sbsize: actual size of super block          2048",
        "mount: ",
        "write time: " + test_case.text,
        "",
        "No disklabels found.",
    };
    const ReadResult read = ReadReport(ScreenText(Scan(body)));
    ASSERT_TRUE(read.report) << test_case.text << ": " << read.error.message;
    const SuperblockEntry& entry = read.report->superblocks[0];
    EXPECT_EQ(entry.write_time_iso, test_case.iso) << test_case.text;
    EXPECT_EQ(entry.write_seconds, test_case.seconds) << test_case.text;
    EXPECT_EQ(entry.write_time_text, test_case.text);
  }
}

// The ways a run ends, each with what the reader makes of it.
struct OutcomeCase {
  std::string name;
  Lines lines;
  Outcome outcome;
  Lines messages;
  int outcome_line;
};

const Lines kBanner = {"", "Zandrel, version 1.0.", "(C) 2026 The Zandrel team.", ""};

TEST(ReportReader, Outcomes) {
  const OutcomeCase cases[] = {
      {"nothing found", Scan({"No disklabels found."}), Outcome::kComplete, {}, 0},
      {"unreadable", Scan({"No disklabels found.", "", "There was sectors, which could not be read."}),
       Outcome::kComplete, {}, 0},
      {"time-out in the scan", Scan({"     Searched                                   100   0  1", "",
                                     "Disk timeout."}),
       Outcome::kTimeOut, {"Disk timeout."}, 20},
      {"time-out before the disk line", Join({Opening(), {"", "Disk timeout."}}),
       Outcome::kTimeOut, {"Disk timeout."}, 14},
      {"invalid disk", Join({kBanner, {"Invalid disk number."}}), Outcome::kRefused,
       {"Invalid disk number."}, 5},
      {"no cylinders", Join({Opening(), {"The number of cylinders cannot be detected."}}),
       Outcome::kRefused, {"The number of cylinders cannot be detected."}, 13},
      {"two range checks",
       Join({Opening(), {"Start cylinder out of range.", "End cylinder out of range.",
                          "Output logged to R.TXT"}}),
       Outcome::kRefused, {"Start cylinder out of range.", "End cylinder out of range."}, 13},
      {"usage",
       Join({kBanner, e2e::kUsageLines}),
       Outcome::kUsage, {}, 0},
      {"report file exists", {"The file R.TXT already exists."}, Outcome::kRefused,
       {"The file R.TXT already exists."}, 1},
  };
  for (const OutcomeCase& test_case : cases) {
    const ReadResult read = ReadReport(ScreenText(test_case.lines));
    ASSERT_TRUE(read.report) << test_case.name << ": line " << read.error.line << ": "
                             << read.error.message;
    EXPECT_EQ(read.report->outcome, test_case.outcome) << test_case.name;
    EXPECT_EQ(read.report->messages, test_case.messages) << test_case.name;
    EXPECT_EQ(read.report->outcome_line, test_case.outcome_line) << test_case.name;
  }
}

TEST(ReportReader, ScreenLinesAboutTheReportFile) {
  const ReadResult read = ReadReport(
      ScreenText(Scan({"No disklabels found.", "Output appended to +R.TXT"}, "Disk: PM   Cylinders: 1027   Heads: 255   Sectors: 63   MB: 8056",
                "Start cylinder: 0   End cylinder: 9   Disklabels only.")));
  ASSERT_TRUE(read.report) << read.error.message;
  EXPECT_EQ(read.report->disk->word, "PM");
  EXPECT_TRUE(read.report->range->disklabels_only);
  EXPECT_EQ(read.report->report_file, "+R.TXT");
  EXPECT_TRUE(read.report->report_file_told);
  EXPECT_TRUE(read.report->report_file_appended);
}

TEST(ReportReader, EmptyLinesAfterTheReportAreLeftAside) {
  Lines lines = Scan(kSampleBody);
  lines.insert(lines.end(), {"", ""});
  const ReadResult read = ReadReport(ScreenText(lines));
  ASSERT_TRUE(read.report) << read.error.line << ": " << read.error.message;
  EXPECT_EQ(read.report->searched.size(), 1u);
  const ReadResult refusal = ReadReport(ScreenText({"", "Zandrel, version 1.0.", "(C)", "", "Invalid disk number.", ""}));
  ASSERT_TRUE(refusal.report) << refusal.error.message;
}

TEST(ReportReader, WriteErrorOnTheScreenMayFollowAnyLine) {
  Lines lines = Scan({"No disklabels found."});
  lines.insert(lines.begin() + 5, "Error writing SCAN.TXT");
  const ReadResult read = ReadReport(ScreenText(lines));
  ASSERT_TRUE(read.report) << read.error.line << ": " << read.error.message;
  EXPECT_TRUE(read.report->report_file_write_error);
  EXPECT_EQ(read.report->report_file, "SCAN.TXT");
  // Lines keep their numbers in the text: the disk line is the 14th now.
  EXPECT_EQ(read.report->disk->line, 14);
  // A failed write ends without the line that says whether the file was appended to.
  EXPECT_FALSE(read.report->report_file_told);
  const std::string json = DocumentJson(*read.report);
  EXPECT_NE(json.find("\"name\": \"SCAN.TXT\",\n    \"appended\": null,\n    \"write_error\": true"),
            std::string::npos)
      << json;
}

// Texts that are not a whole report: the line named is the one at fault.
struct RefusedCase {
  std::string name;
  std::string text;
  int line;
  std::string message_part;
};

TEST(ReportReader, RefusesWhatIsNoReportAtTheLineAtFault) {
  const Lines cut_in_superblock = {
      "Superblock location minus 16:         63          0   1  1",
      "size:   number of blocks in fs              8192",
  };
  const Lines stray = {"No disklabels found.", "something else"};
  const Lines row_without_label = {"1 07 BSDFFS         63        0    32768    16    0   1  1   32   9  8  "};
  const Lines bad_row = {"ZANDREL IMAGE       63                            0   1  1",
                         "1 07 SWAP           63        0    32768    16    0   1  1   32   9  8  ",
                         ""};
  const Lines label_block = {"ZANDREL IMAGE       63                            0   1  1",
                             "3 00 UNUSED         63        0   131009    63    0   1  1  130   0 32  ",
                             ""};
  const std::string note = "zandrel: LBA 2176: a UFS2 superblock (the report lists UFS1 only)";
  const std::string heads = "Disk: 1   Cylinders: 1   Heads: 2147483647   Sectors: 2147483647   MB: 0";
  const std::string range = "Start cylinder: 0   End cylinder: 129";
  const RefusedCase cases[] = {
      {"empty", "", 1, "empty"},
      {"a second report after a block", ScreenText(Scan(label_block)) + ScreenText(Scan({"No disklabels found."})),
       21, "a second report begins here"},
      {"256 heads", ScreenText(Scan({"No disklabels found."}, "Disk: 1   Cylinders: 130   Heads: 256   Sectors: 63   MB: 64")),
       13, "256 heads and 63 sectors, which no scan shows"},
      {"64 sectors", ScreenText(Scan({"No disklabels found."}, "Disk: 1   Cylinders: 130   Heads: 16   Sectors: 64   MB: 65")),
       13, "which no scan shows"},
      {"the largest numbers", ScreenText(Scan({"No disklabels found."}, heads, range)), 13, "which no scan shows"},
      {"minus zero", ScreenText(Scan({"No disklabels found."}, "Disk: 1   Cylinders:-0   Heads: 16   Sectors: 63   MB: 64")),
       13, "expected the disk line"},
      {"minus zero in a row",
       ScreenText(Scan({label_block[0], "3 00 UNUSED         63       -0   131009    63    0   1  1  130   0 32  ", ""})),
       19, "partition row"},
      {"a mount line longer than a mount point",
       ScreenText(Scan({"Superblock location minus 16:          0          0   0  1",
                        "size:   number of blocks in fs              4096",
                        "bsize:  size of basic blocks in fs          8192",
                        "sblkno: addr of super-block in filesys        16",
                        "sbsize: actual size of super block          2048",
                        "mount: /" + std::string(60, 'x'), "write time:  0", "", "No disklabels found."})),
       23, "longer than the 60 characters"},
      {"a cut name logged to", ScreenText(Scan({"No disklabels found.", "Output logged to S.T"})), 19,
       "does not end in \".TXT\""},
      {"a cut name appended to", ScreenText(Scan(label_block)) + "Output appended to SCAN.TX\n", 21,
       "does not end in \".TXT\""},
      {"an empty name not opened", "Error opening \n", 1, "does not end in \".TXT\""},
      {"a cut name not written", ScreenText(Scan({"No disklabels found.", "Error writing SC"})), 19,
       "does not end in \".TXT\""},
      {"a note of standard error before the report", ScreenText(Join({{note}, Scan({"No disklabels found."})})),
       1, "a note of zandrel's standard error"},
      {"a note of standard error in the scan", ScreenText(Scan({note, "No disklabels found."})), 18,
       "a note of zandrel's standard error"},
      {"a note of standard error after a block", ScreenText(Scan(label_block)) + note + "\n", 21,
       "a note of zandrel's standard error"},
      {"another program", "Disk /dev/sda: 64 MiB\nUnits: sectors\n", 1, "banner"},
      {"cut in the opening", ScreenText({"", "Zandrel, version 1.0.", "(C)", "",
                                   "Searches for BSD disklabels. Use the results as hints."}),
       6, "cut"},
      {"cut inside a superblock block", ScreenText(Scan(cut_in_superblock)), 20, "cut"},
      {"cut before the closing", ScreenText(Scan({})), 18, "No disklabels found."},
      {"a stray line", ScreenText(Scan(stray)), 19, "after the report's last line"},
      {"a row without its label", ScreenText(Scan(row_without_label)), 18, "layouts"},
      {"a type name that is not its code's", ScreenText(Scan(bad_row)), 19, "partition row"},
      {"two reports in one file",
       ScreenText(Scan({"No disklabels found."})) + ScreenText(Scan({"No disklabels found."})), 19,
       "second report"},
      {"a label after the closing", ScreenText(Scan({"No disklabels found.", "", "ZANDREL IMAGE"})), 19,
       "after the report's last line"},
  };
  for (const RefusedCase& test_case : cases) {
    const ReadResult read = ReadReport(test_case.text);
    EXPECT_FALSE(read.report) << test_case.name;
    EXPECT_EQ(read.error.line, test_case.line) << test_case.name << ": " << read.error.message;
    EXPECT_NE(read.error.message.find(test_case.message_part), std::string::npos)
        << test_case.name << ": " << read.error.message;
  }
}

// Every cut of a report, at a line end or inside a line: read whole where the cut falls after
// a whole block (when a label has been listed), refused otherwise at a line within the text
// or at the one after its end; never read out of bounds (the sanitizer build checks).
TEST(ReportReader, EveryCutOfAReportIsReadOrRefusedWithinIt) {
  const std::string text = FileText(Scan(kSampleBody));
  int read_whole = 0;
  for (std::size_t size = 0; size < text.size(); ++size) {
    const std::string cut = text.substr(0, size);
    const int lines = static_cast<int>(std::count(cut.begin(), cut.end(), '\n')) + 1;
    const ReadResult read = ReadReport(cut);
    if (read.report) {
      ++read_whole;
      EXPECT_EQ(read.report->labels.size(), 1u) << size;
      continue;
    }
    EXPECT_GE(read.error.line, 1) << size;
    EXPECT_LE(read.error.line, lines + 1) << size;
  }
  EXPECT_GT(read_whole, 0);
}

TEST(ReportJson, IntegersAreNumbersAndTextIsEscaped) {
  const ReadResult read = ReadReport(ScreenText(Scan(kSampleBody)));
  ASSERT_TRUE(read.report);
  const std::string json = DocumentJson(*read.report);
  EXPECT_NE(json.find("\"version\": 1,"), std::string::npos);
  EXPECT_NE(json.find("\"cylinders\": 130,"), std::string::npos);
  EXPECT_NE(json.find("\"num\": 131009,"), std::string::npos);
  EXPECT_NE(json.find("\"write_time\": \"2026-10-14T09:30:00Z\""), std::string::npos);
  EXPECT_EQ(JsonString("a\"b\\c\x7f\xe9"), "\"a\\\"b\\\\c\\u007f\\u00e9\"");
}

}  // namespace
}  // namespace zandrel::readback
