// zandrel-report's reader on the screens and report files of real runs: what it reads agrees
// with what the report was written to say (the sample disk's layout, tools/image/SAMPLE.md).
#include <string>

#include "tests/support/run_zandrel.h"
#include "tests/support/test_disks.h"
#include "document/document_json.h"
#include "tools/report/report_reader.h"

namespace zandrel::e2e {
namespace {

class ReportReadbackTest : public ZandrelTest {};

TEST_F(ReportReadbackTest, SampleScanReadsAsItsLayoutSays) {
  const RunResult made = RunImageTool({"sample", ImagePath("sample.img").string()}, WorkFolder());
  ASSERT_TRUE(made.ran && made.exit_code == 0) << testing::PrintToString(made);
  const RunResult result = Run({"1", "SAMPLE.TXT"}, {Disk1(ImagePath("sample.img"))});
  ASSERT_EQ(result.exit_code, 0) << testing::PrintToString(result);

  const readback::ReadResult screen = readback::ReadReport(result.out);
  const readback::ReadResult file = readback::ReadReport(ReadWholeFile(WorkFolder() / "SAMPLE.TXT"));
  ASSERT_TRUE(screen.report && file.report) << screen.error.message << file.error.message;
  const readback::Report& report = *file.report;
  EXPECT_EQ(report.crlf_lines, report.lines);
  EXPECT_EQ(screen.report->report_file, "SAMPLE.TXT");
  EXPECT_EQ(report.outcome, readback::Outcome::kComplete);
  // 131072 sectors: 130 cylinders of 16 x 63, 64 MB.
  ASSERT_TRUE(report.disk && report.range);
  EXPECT_EQ(report.disk->word, "1");
  EXPECT_EQ(report.disk->cylinders, 130);
  EXPECT_EQ(report.disk->heads, 16);
  EXPECT_EQ(report.disk->sectors, 63);
  EXPECT_EQ(report.disk->mb, 64);
  EXPECT_EQ(report.range->start_cylinder, 0);
  EXPECT_EQ(report.range->end_cylinder, 129);
  // The slice from 63 to the end with a, b, c (the slice) and e; the label in LBA 64.
  ASSERT_EQ(report.labels.size(), 1u);
  const readback::LabelBlock& label = report.labels[0];
  EXPECT_EQ(label.type_name, "ZANDREL IMAGE");
  EXPECT_EQ(label.lba, 63);
  ASSERT_EQ(label.rows.size(), 4u);
  const int expected_n[] = {1, 2, 3, 5};
  const std::int64_t expected_lba[] = {63, 32831, 63, 49215};
  const std::int64_t expected_num[] = {32768, 16384, 131009, 81857};
  const int expected_id[] = {7, 1, 0, 7};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(label.rows[i].n, expected_n[i]);
    EXPECT_EQ(label.rows[i].lba, expected_lba[i]);
    EXPECT_EQ(label.rows[i].offset, expected_lba[i] - 63);
    EXPECT_EQ(label.rows[i].num, expected_num[i]);
    EXPECT_EQ(label.rows[i].id, expected_id[i]);
  }
  // a: its primary (mount /) and group 0 backup, then 3 copies; e: primary (/usr), backup,
  // then 9 copies every 8192 sectors.
  ASSERT_EQ(report.superblocks.size(), 16u);
  struct Full {
    std::size_t index;
    std::int64_t location;
    std::string mount;
    std::string iso;
  };
  const Full full[] = {{0, 63, "/", "2026-10-14T09:30:00Z"},
                       {1, 79, "", "2026-10-14T09:00:00Z"},
                       {5, 49215, "/usr", "2026-10-14T09:45:00Z"},
                       {6, 49231, "", "2026-10-14T09:00:30Z"}};
  for (const Full& f : full) {
    const readback::SuperblockEntry& entry = report.superblocks[f.index];
    EXPECT_EQ(entry.kind, readback::SuperblockKind::kSuperblock) << f.index;
    EXPECT_EQ(entry.location, f.location);
    EXPECT_EQ(entry.bsize, 16384);
    EXPECT_EQ(entry.sblkno, 8);
    EXPECT_EQ(entry.sbsize, 2048);
    EXPECT_EQ(entry.mount, f.mount);
    EXPECT_EQ(entry.write_time_iso, f.iso);
  }
  EXPECT_EQ(report.superblocks[2].kind, readback::SuperblockKind::kCopy);
  EXPECT_EQ(report.superblocks[2].location, 8271);
  EXPECT_EQ(report.superblocks[15].location, 122959);
  EXPECT_TRUE(report.searched.empty());
  EXPECT_FALSE(report.no_disklabels_found);
  EXPECT_FALSE(report.unreadable_sectors);

  // The file tells what the README's screen of the sample does (the screen's own last line,
  // about the file, is not in it), but for its line ends.
  readback::Report from_file = report;
  from_file.crlf_lines = 0;
  EXPECT_EQ(document::DocumentJson(from_file),
            ReadWholeFile(std::string(E2E_SOURCE_DIR) + "/sample-screen.json"));
}

// The whole document of the README's sample screen, every field as the manual lists it:
// sample-screen.json was written from the README's copy of that screen (the lines counted
// from 1, the numbers taken from their columns), not from the reader.
TEST_F(ReportReadbackTest, SampleScreenReadsIntoTheWholeDocument) {
  const RunResult made = RunImageTool({"sample", ImagePath("sample.img").string()}, WorkFolder());
  ASSERT_TRUE(made.ran && made.exit_code == 0) << testing::PrintToString(made);
  const RunResult result = Run({"1"}, {Disk1(ImagePath("sample.img"))});
  ASSERT_EQ(result.exit_code, 0) << testing::PrintToString(result);
  const readback::ReadResult screen = readback::ReadReport(result.out);
  ASSERT_TRUE(screen.report) << screen.error.message;
  const std::string expected = ReadWholeFile(std::string(E2E_SOURCE_DIR) + "/sample-screen.json");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(document::DocumentJson(*screen.report), expected);
}

TEST_F(ReportReadbackTest, RefusalAndLabelsOnlyRunsRead) {
  ASSERT_TRUE(RunImageTool({"blank", ImagePath("blank.img").string(), "20000"}, WorkFolder()).ran);
  const RunResult refused = Run({"1", "200", "100"}, {Disk1(ImagePath("blank.img"))});
  const readback::ReadResult read_refused = readback::ReadReport(refused.out);
  ASSERT_TRUE(read_refused.report) << read_refused.error.message;
  EXPECT_EQ(read_refused.report->outcome, readback::Outcome::kRefused);
  // 20000 sectors: 19 cylinders; 200 > 100 and both beyond the last.
  EXPECT_EQ(read_refused.report->messages,
            (std::vector<std::string>{"Start cylinder > end cylinder.", "Start cylinder out of range.",
                                      "End cylinder out of range."}));
  EXPECT_EQ(read_refused.report->outcome_line, 13);

  const RunResult labels_only = Run({"1", "-SUPER"}, {Disk1(ImagePath("blank.img"))});
  const readback::ReadResult read = readback::ReadReport(labels_only.out);
  ASSERT_TRUE(read.report) << read.error.message;
  EXPECT_TRUE(read.report->range->disklabels_only);
  EXPECT_TRUE(read.report->no_disklabels_found);
  EXPECT_TRUE(read.report->labels.empty());
}

}  // namespace
}  // namespace zandrel::e2e
