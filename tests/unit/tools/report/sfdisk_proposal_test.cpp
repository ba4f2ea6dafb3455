// The sfdisk proposal, one test per rule, on reports written in the test; and the reading of
// the MBR still on a disk.
#include "tools/report/sfdisk_proposal.h"

#include <gtest/gtest.h>

#include "tests/support/report_texts.h"

namespace zandrel::readback {
namespace {

using test::Commands;
using test::LabelLine;
using test::Lines;
using test::Row;
using test::Scan;
using e2e::FileText;
using e2e::ScreenText;

// 130 x 16 x 63 = 131040 sectors, up to 132048 with the cylinder the BIOS leaves out.
Report Read(const Lines& body) {
  const ReadResult read = ReadReport(ScreenText(Scan(body)));
  EXPECT_TRUE(read.report) << read.error.line << ": " << read.error.message;
  return read.report.value_or(Report{});
}

Proposal Propose(const Lines& body, ProposalOptions options = {}) {
  options.report_name = "r.txt";
  return ProposeSfdisk(Read(body), options);
}

CurrentMbr Mbr(const std::string& dump) {
  const MbrReadResult read = ReadCurrentMbr(dump);
  EXPECT_TRUE(read.mbr) << read.error;
  return read.mbr.value_or(CurrentMbr{});
}

// Every line sfdisk reads comes after a comment.
void ExpectCommented(const std::string& script) {
  std::size_t at = 0;
  bool after_comment = false;
  while (at < script.size()) {
    const std::size_t end = script.find('\n', at);
    const std::string line = script.substr(at, end - at);
    const bool comment = line.starts_with("# ");
    EXPECT_TRUE(comment || after_comment) << "no comment before: " << line;
    after_comment = comment;
    at = end + 1;
  }
}

const Lines kHeaderLines = {"label: dos", "unit: sectors"};

Lines WithHeader(const Lines& entries) {
  Lines lines = kHeaderLines;
  lines.insert(lines.end(), entries.begin(), entries.end());
  return lines;
}

// FreeBSD's label at LBA 64 (line 18); its c (line 21) is the slice.
const Lines kFreeBsd = {
    LabelLine("", 63),
    Row(1, "07 BSDFFS", 63, 63, 32768),
    Row(2, "01 SWAP", 32831, 63, 8192),
    Row(3, "00 UNUSED", 63, 63, 131009),
    Row(4, "00 UNUSED", 0, 63, 128520),
    "",
    "No disklabels found.",
};

Lines Label(std::int64_t slice, const Lines& rows) {
  Lines lines = {LabelLine("TEST", slice)};
  lines.insert(lines.end(), rows.begin(), rows.end());
  lines.push_back("");
  return lines;
}

// A label that describes a file system: a in the slice and c the slice, from its start.
Lines Slice(std::int64_t slice, std::int64_t size) {
  return Label(slice, {Row(1, "07 BSDFFS", slice, slice, size), Row(3, "00 UNUSED", slice, slice, size)});
}

Lines Body(std::initializer_list<Lines> labels) {
  Lines body;
  for (const Lines& label : labels) body.insert(body.end(), label.begin(), label.end());
  return body;
}

TEST(SfdiskProposal, SliceStartsAtTheLabelLinesLbaAndPartitionCGivesItsLength) {
  const Lines body = Body({Label(63, {Row(1, "07 BSDFFS", 63, 63, 32768),
                                      Row(3, "00 UNUSED", 63, 63, 131009),
                                      Row(4, "00 UNUSED", 0, 63, 128520)})});
  const Proposal proposal = Propose(body);
  EXPECT_EQ(Commands(proposal.script),
            WithHeader({"start=63, size=131009, type=a5, bootable"}));
  EXPECT_EQ(proposal.entries, 1);
  ExpectCommented(proposal.script);
  EXPECT_NE(proposal.script.find("Report line 18"), std::string::npos);
  EXPECT_NE(proposal.script.find("row 3 (c, line 20)"), std::string::npos);
  EXPECT_NE(proposal.script.find("label lies in LBA 64"), std::string::npos);
}

// The rows' form says which BSD made the label, and the type under which util-linux (and
// that BSD) reads the rows where the label says. 130 x 16 x 63 = 131040 sectors by the
// geometry; --sectors 131072.
TEST(SfdiskProposal, SliceTypeFollowsTheFormOfTheRows) {
  struct TypeCase {
    const char* form;
    Lines rows;
    std::string line;
    std::string rule;  // the comment's first line of the rule
  };
  const TypeCase cases[] = {
      {"FreeBSD 5 and later: c from 0, the slice's length, a 16 sectors in",
       {Row(1, "07 BSDFFS", 16, 63, 1000), Row(3, "00 UNUSED", 0, 63, 2000)},
       "start=63, size=2000, type=a5, bootable",
       "# c begins at offset 0 and the rows count from the slice: FreeBSD's form since 5.0 (or a\n"},
      {"FreeBSD before 5: c at the slice's start, no d",
       {Row(1, "07 BSDFFS", 63, 63, 1000), Row(3, "00 UNUSED", 63, 63, 2000)},
       "start=63, size=2000, type=a5, bootable",
       "# c is the slice, at its start, and no d is the whole disk: FreeBSD's form before 5.0: a5\n"},
      {"util-linux fdisk's: c the slice, d from 0 but short of the disk's end",
       {Row(1, "07 BSDFFS", 63, 63, 1000), Row(3, "00 UNUSED", 63, 63, 2000),
        Row(4, "00 UNUSED", 0, 63, 128520)},
       "start=63, size=2000, type=a5, bootable",
       "# c is the slice, at its start, and no d is the whole disk: FreeBSD's form before 5.0: a5\n"},
      {"NetBSD: c the NetBSD part, d the whole disk",
       {Row(1, "07 BSDFFS", 63, 63, 1000), Row(3, "00 UNUSED", 63, 63, 2000),
        Row(4, "00 UNUSED", 0, 63, 131072)},
       "start=63, size=2000, type=a9, bootable",
       "# c is the slice, at its start, and d the whole disk from LBA 0: NetBSD's form: a9\n"},
      {"OpenBSD: c the whole disk from 0, the rows from the disk's start",
       {Row(1, "07 BSDFFS", 64, 63, 1000), Row(3, "00 UNUSED", 0, 63, 131072)},
       "start=63, size=131009, type=a6, bootable",
       "# c begins at LBA 0, the disk's start, and the rows count from the disk: OpenBSD's form:\n"},
      {"no c: the rows do not tell",
       {Row(1, "07 BSDFFS", 63, 63, 1000), Row(2, "01 SWAP", 1063, 63, 500)},
       "start=63, size=1500, type=a5, bootable",
       "# the rows do not say which BSD made the label (no c at the slice, at 0 or from the\n"},
  };
  for (const TypeCase& test_case : cases) {
    ProposalOptions options;
    options.disk_sectors = 131072;
    const Proposal proposal = Propose(Body({Label(63, test_case.rows)}), options);
    EXPECT_EQ(Commands(proposal.script), WithHeader({test_case.line})) << test_case.form;
    EXPECT_NE(proposal.script.find(test_case.rule), std::string::npos) << test_case.form << "\n"
                                                                      << proposal.script;
    ExpectCommented(proposal.script);
    // --type overrides the form's, and says so.
    options.type = 0xA9;
    const Proposal typed = Propose(Body({Label(63, test_case.rows)}), options);
    const std::string typed_line = test_case.line.substr(0, test_case.line.find("type=")) +
                                   "type=a9, bootable";
    EXPECT_EQ(Commands(typed.script), WithHeader({typed_line})) << test_case.form;
    const std::string said = test_case.line.find("type=a9") != std::string::npos
                                 ? "# type=a9:\n"
                                 : "# type=a9, as --type asks; the rows say " +
                                       test_case.line.substr(test_case.line.find("type=") + 5, 2) + ":\n";
    EXPECT_NE(typed.script.find(said), std::string::npos) << test_case.form << "\n" << typed.script;
  }
}

TEST(SfdiskProposal, LabelAtTheDisksStartIsADedicatedDiskWithoutEntry) {
  for (const std::int64_t slice : {0, 1}) {
    const Proposal proposal =
        Propose(Body({Label(slice, {Row(1, "07 BSDFFS", 0, slice, 2880), Row(3, "00 UNUSED", 0, slice, 2880)}),
                      Label(4000, {Row(3, "00 UNUSED", 4000, 4000, 1000)})}));
    EXPECT_EQ(Commands(proposal.script), Lines{}) << slice;
    EXPECT_EQ(proposal.entries, 0);
    EXPECT_NE(proposal.script.find("a dedicated disk"), std::string::npos);
    EXPECT_NE(proposal.script.find("the disk is dedicated (the label on line 18)"), std::string::npos);
    ExpectCommented(proposal.script);
  }
}

// OpenBSD's label at 63: a and b in the slice, c the whole disk from 0. Its slice runs to the
// disk's end, or to the next slice found, and never ends before a row does.
TEST(SfdiskProposal, AWholeDiskRowRunsTheSliceToTheNextSliceOrTheDisksEnd) {
  const Lines openbsd = Label(63, {Row(1, "07 BSDFFS", 64, 63, 60000), Row(2, "01 SWAP", 60064, 63, 8000),
                                   Row(3, "00 UNUSED", 0, 63, 131040)});
  // Without --sectors, c is the whole disk when the geometry's 131040 sectors to 132048 hold it.
  const Proposal alone = Propose(Body({openbsd}));
  EXPECT_EQ(Commands(alone.script), WithHeader({"start=63, size=130977, type=a6, bootable"}));
  EXPECT_NE(alone.script.find("# The rows hold absolute offsets and row 3 (c, line 21) is the whole "
                              "disk (OpenBSD's c, NetBSD's d):\n# the slice runs to the disk's end, "
                              "where row 3 (c, line 21), the whole disk, ends.\n"),
            std::string::npos)
      << alone.script;
  // A label further on: the slice ends where that one's begins (line 23).
  const Proposal before_next = Propose(Body({openbsd, Slice(100000, 20000)}));
  EXPECT_EQ(Commands(before_next.script),
            WithHeader({"start=63, size=99937, type=a6, bootable", "start=100000, size=20000, type=a5"}));
  EXPECT_NE(before_next.script.find("# the slice runs to the next slice found, at LBA 100000.\n"),
            std::string::npos);
  // One that begins before b ends: the slice ends with b all the same, and both are refused.
  const Proposal within = Propose(Body({openbsd, Slice(65000, 20000)}));
  EXPECT_EQ(within.proposed, 0);
  EXPECT_NE(within.script.find("(a label line, LBA 63): not proposed: its slice, LBA 63 to 68063, "
                               "overlaps that of the label on line 23"),
            std::string::npos);
}

TEST(SfdiskProposal, RowsCountingFromTheSliceTakePartitionC) {
  // A whole-disk label (a floppy's) copied to LBA 63: c from 0 fits behind the slice's start.
  const Proposal proposal =
      Propose(Body({Label(63, {Row(1, "07 BSDFFS", 0, 63, 2880), Row(3, "00 UNUSED", 0, 63, 2880)})}));
  EXPECT_EQ(Commands(proposal.script), WithHeader({"start=63, size=2880, type=a5, bootable"}));
  EXPECT_NE(proposal.script.find("offsets relative to it"), std::string::npos);
}

TEST(SfdiskProposal, RowsFromTheSlicesStartOnABiggerDiskStillCountFromTheDisk) {
  // An OpenBSD-style label (a at the slice's start, c the old disk of 131072 sectors from 0)
  // scanned on a copy of twice that size: c fits behind the slice now, but a is no relative row.
  const Lines body = Body({Label(64, {Row(1, "07 BSDFFS", 64, 64, 60000), Row(2, "01 SWAP", 60064, 64, 8000),
                                      Row(3, "00 UNUSED", 0, 64, 131072)})});
  const ReadResult read =
      ReadReport(ScreenText(Scan(body, "Disk: 1   Cylinders: 260   Heads: 16   Sectors: 63   MB: 128")));
  ASSERT_TRUE(read.report) << read.error.message;
  const Proposal proposal = ProposeSfdisk(*read.report, {});
  EXPECT_EQ(Commands(proposal.script), WithHeader({"start=64, size=68000, type=a6, bootable"}));
  EXPECT_NE(proposal.script.find("absolute offsets"), std::string::npos);
}

// OpenBSD's label keeps the bounds of its area (the scan's document): where they begin at the
// slice, version 1, within the disk, they end it; else the rows do (c is no whole disk here).
TEST(SfdiskProposal, OpenBsdsOwnBoundsEndItsSlice) {
  struct BoundsCase {
    std::int64_t version, bstart, bend;
    std::string line;
  };
  const BoundsCase cases[] = {
      {1, 63, 100000, "start=63, size=99937, type=a6, bootable"},
      {1, 63, 60000, "start=63, size=68001, type=a6, bootable"},  // before b's end: b's end
      {0, 63, 100000, "start=63, size=68001, type=a6, bootable"},  // no OpenBSD version 1
      {1, 0, 100000, "start=63, size=68001, type=a6, bootable"},   // an area that is no slice's
      {1, 63, 131073, "start=63, size=68001, type=a6, bootable"},  // past the disk's end
  };
  for (const BoundsCase& test_case : cases) {
    Report report = Read(Body({Label(63, {Row(1, "07 BSDFFS", 64, 63, 60000), Row(2, "01 SWAP", 60064, 63, 8000),
                                          Row(3, "00 UNUSED", 0, 63, 100000)})}));
    document::LabelDetail detail;
    detail.version = test_case.version;
    detail.bstart = test_case.bstart;
    detail.bend = test_case.bend;
    report.labels[0].detail = detail;
    ProposalOptions options;
    options.disk_sectors = 131072;
    const Proposal proposal = ProposeSfdisk(report, options);
    EXPECT_EQ(Commands(proposal.script), WithHeader({test_case.line})) << test_case.bend;
  }
  Report report = Read(Body({Label(63, {Row(1, "07 BSDFFS", 64, 63, 60000), Row(3, "00 UNUSED", 0, 63, 100000)})}));
  report.labels[0].detail = document::LabelDetail{};
  report.labels[0].detail->version = 1;
  report.labels[0].detail->bstart = 63;
  report.labels[0].detail->bend = 100000;
  EXPECT_NE(ProposeSfdisk(report, {}).script.find(
                "# Its end is the label's own bound of the OpenBSD area (d_bend, the scan's\n"
                "# document): LBA 99999; the rows hold absolute offsets.\n"),
            std::string::npos);
}

// A label whose rows are only the whole slice and the whole disk, as fdisk nests one in a
// Linux partition, is no slice while the MBR is unknown; the MBR's entries decide otherwise.
TEST(SfdiskProposal, ALabelThatDescribesNoFileSystemIsNoSliceWithoutTheMbr) {
  const Lines nested = Label(32, {Row(3, "00 UNUSED", 32, 32, 7648), Row(4, "07 BSDFFS", 0, 32, 131072)});
  const Lines c_only = Label(20000, {Row(3, "00 UNUSED", 20000, 20000, 5000)});
  const Lines used = Slice(40000, 5000);
  ProposalOptions options;
  options.disk_sectors = 131072;
  const Proposal lost = Propose(Body({nested, c_only, used}), options);
  EXPECT_EQ(Commands(lost.script), WithHeader({"start=40000, size=5000, type=a5, bootable"}));
  EXPECT_NE(lost.script.find("(a label line, LBA 32): not proposed: it describes no file system: its "
                             "only rows are row 3 (c, line 19) and row 4 (d, line 20), the whole slice "
                             "or the whole disk"),
            std::string::npos)
      << lost.script;
  EXPECT_NE(lost.script.find("(a label line, LBA 20000): not proposed: it describes no file system: its "
                             "only row is row 3 (c, line 23)"),
            std::string::npos);
  // A zeroed first sector is no table either.
  options.mbr = ReadCurrentMbr(std::string(512, '\0')).mbr;
  EXPECT_EQ(Propose(Body({nested, c_only, used}), options).proposed, 1);
  // With the table, each is judged by it: nested in the Linux partition, or free to propose.
  options.mbr = Mbr("label: dos\n\nd1 : start=32, size=7648, type=83\n");
  EXPECT_EQ(Commands(Propose(Body({nested, c_only, used}), options).script),
            (Lines{"label: dos", "unit: sectors", "DEV1 : start=32, size=7648, type=83",
                   "DEV2 : start=20000, size=5000, type=a5, bootable", "DEV3 : start=40000, size=5000, type=a5"}));
}

// The scan's document knows the disk's true size, which --sectors would give.
TEST(SfdiskProposal, TheScansDocumentGivesTheDisksSize) {
  Report report = Read(Body({Slice(63, 131010)}));
  report.scan = document::ScanDetail{};
  report.scan->disk_sectors = 131072;
  const Proposal past = ProposeSfdisk(report, {});
  EXPECT_EQ(past.entries, 0);
  EXPECT_NE(past.script.find("the disk has 131072 (the scan's document)."), std::string::npos);
  EXPECT_NE(past.script.find("runs past the disk's end (131072 sectors, the scan's document)"),
            std::string::npos);
  // --sectors is taken over it, and the comment says so.
  ProposalOptions options;
  options.disk_sectors = 200000;
  const Proposal given = ProposeSfdisk(report, options);
  EXPECT_EQ(given.entries, 1);
  EXPECT_NE(given.script.find("# The scan's document gives the disk 131072 sectors; --sectors is taken.\n"),
            std::string::npos);
}

// A document of a disk of 2^33 sectors (4 TiB) counts its LBAs from the disk's start: a
// slice that ends by 2^32 is an MBR entry, one that ends past it (a start and size that fit
// 32 bits each, 4294967000 + 1000) is refused, and the reason names GPT.
TEST(SfdiskProposal, ASliceEndingPast2To32SectorsNeedsGpt) {
  struct Case {
    std::int64_t start;
    int entries;
  };
  for (const Case c : {Case{4294966000, 1}, Case{4294967000, 0}}) {
    SCOPED_TRACE(c.start);
    Report report = Read(Body({Slice(63, 1000)}));
    ASSERT_EQ(report.labels.size(), 1u);
    report.labels[0].lba = c.start;
    for (PartitionRow& row : report.labels[0].rows) {
      row.lba = c.start;
      row.offset = 0;
    }
    report.scan = document::ScanDetail{};
    report.scan->disk_sectors = std::int64_t{1} << 33;
    report.scan->whole_disk = true;
    const Proposal proposal = ProposeSfdisk(report, {});
    EXPECT_EQ(proposal.entries, c.entries) << proposal.script;
    const bool refused =
        proposal.script.find("ends past 2^32 sectors (2 TiB), which an MBR entry's 32-bit start "
                             "and size cannot describe: such a disk's slices need a GPT") !=
        std::string::npos;
    EXPECT_EQ(refused, c.entries == 0) << proposal.script;
  }
}

TEST(SfdiskProposal, OverlappingSlicesAreBothRefused) {
  const Proposal proposal =
      Propose(Body({Slice(63, 50000), Slice(40000, 50000), Slice(100000, 1000)}));
  EXPECT_EQ(Commands(proposal.script), WithHeader({"start=100000, size=1000, type=a5, bootable"}));
  EXPECT_NE(proposal.script.find("(a label line, LBA 63): not proposed: its slice, LBA 63 to 50062, "
                                 "overlaps that of the label on line 22"),
            std::string::npos);
  EXPECT_NE(proposal.script.find("overlaps that of the label on line 18"), std::string::npos);
}

TEST(SfdiskProposal, SlicePastTheDisksEndIsRefused) {
  // Without --sectors the disk may end one cylinder (1008 sectors) after the geometry.
  const Lines within = Body({Slice(63, 131985)});
  const Lines beyond = Body({Slice(63, 131986)});
  EXPECT_EQ(Propose(within).entries, 1);
  EXPECT_NE(Propose(within).script.find("past the geometry's last whole cylinder"), std::string::npos);
  const Proposal refused = Propose(beyond);
  EXPECT_EQ(refused.entries, 0);
  EXPECT_NE(refused.script.find("runs past the disk's end (132048 sectors at most"), std::string::npos);
  ProposalOptions exact;
  exact.disk_sectors = 131072;
  EXPECT_EQ(Propose(Body({Slice(63, 131009)}), exact).entries, 1);
  const Proposal past = Propose(Body({Slice(63, 131010)}), exact);
  EXPECT_EQ(past.entries, 0);
  EXPECT_NE(past.script.find("runs past the disk's end (131072 sectors, --sectors)"), std::string::npos);
}

TEST(SfdiskProposal, MoreThanFourEntriesAreRefused) {
  Lines body;
  for (std::int64_t slice : {100, 10000, 20000, 30000}) {
    const Lines label = Slice(slice, 5000);
    body.insert(body.end(), label.begin(), label.end());
  }
  EXPECT_EQ(Propose(body).entries, 4);
  const Lines fifth = Slice(40000, 5000);
  body.insert(body.end(), fifth.begin(), fifth.end());
  const Proposal proposal = Propose(body);
  EXPECT_EQ(proposal.entries, 0);
  EXPECT_NE(proposal.script.find("the table would hold 5 entries, more than the four an MBR has"),
            std::string::npos);
}

// dos+bsd: a Linux partition from 1 that holds a label at LBA 33.
const std::string kLinuxDump =
    "label: dos\nlabel-id: 0x5a4e4452\ndevice: d.img\nunit: sectors\nsector-size: 512\n\n"
    "d.img1 : start=           1, size=        9999, type=83\n";

TEST(SfdiskProposal, LabelInsideANonBsdPartitionIsNested) {
  ProposalOptions options;
  options.mbr = Mbr(kLinuxDump);
  const Proposal proposal = Propose(Body({Label(32, {Row(3, "00 UNUSED", 32, 32, 5000)}),
                                          Label(20000, {Row(3, "00 UNUSED", 20000, 20000, 5000)})}),
                                    options);
  EXPECT_EQ(Commands(proposal.script),
            (Lines{"label: dos", "label-id: 0x5a4e4452", "unit: sectors",
                   "DEV1 : start=1, size=9999, type=83", "DEV2 : start=20000, size=5000, type=a5, bootable"}));
  EXPECT_NE(proposal.script.find("not proposed: nested: its sector, LBA 33, lies in the MBR's entry 1 "
                                 "(dump line 7, type 83, LBA 1 to 9999)"),
            std::string::npos);
  EXPECT_EQ(proposal.entries, 2);
  EXPECT_EQ(proposal.proposed, 1);
  ExpectCommented(proposal.script);
}

TEST(SfdiskProposal, KeptEntriesKeepTheirSlotsAndProposedOnesTakeTheFreeOnes) {
  ProposalOptions options;
  options.mbr = Mbr("label: dos\n\nd.img3 : start=1, size=9999, type=83\n"
                    "d.img4 : start=100000, size=1000, type=a5, bootable\n");
  const Proposal proposal = Propose(Body({Label(20000, {Row(3, "00 UNUSED", 20000, 20000, 5000)}),
                                          Label(40000, {Row(3, "00 UNUSED", 40000, 40000, 5000)})}),
                                    options);
  EXPECT_EQ(Commands(proposal.script),
            WithHeader({"DEV3 : start=1, size=9999, type=83", "DEV4 : start=100000, size=1000, type=a5, bootable",
                        "DEV1 : start=20000, size=5000, type=a5", "DEV2 : start=40000, size=5000, type=a5"}));
  ExpectCommented(proposal.script);
}

// Kept entries that sfdisk would refuse the whole script for: nothing is proposed.
TEST(SfdiskProposal, KeptEntriesSfdiskRefusesStopTheProposal) {
  struct KeptCase {
    std::string dump;
    std::string fault;
  };
  const KeptCase cases[] = {
      {"d1 : start=0, size=100, type=83\n", "entry 1 (dump line 3, type 83, LBA 0 to 99) starts at LBA 0"},
      {"d1 : start=2048, size=10000, type=83\nd2 : start=10000, size=100, type=82\n",
       "entry 1 (dump line 3, type 83, LBA 2048 to 12047) overlaps entry 2 (dump line 4, type 82, LBA 10000"},
      {"d1 : start=2048, size=131072, type=83\n",
       "entry 1 (dump line 3, type 83, LBA 2048 to 133119) runs past the disk's end (131072 sectors, --sectors)"},
  };
  for (const KeptCase& test_case : cases) {
    ProposalOptions options;
    options.mbr = Mbr("label: dos\n\n" + test_case.dump);
    options.disk_sectors = 131072;
    const Proposal proposal = Propose(Body({Label(200, {Row(3, "00 UNUSED", 200, 200, 1000)})}), options);
    EXPECT_EQ(Commands(proposal.script), Lines{}) << test_case.dump;
    EXPECT_EQ(proposal.entries, 0);
    EXPECT_NE(proposal.script.find("# The MBR given with --mbr: " + test_case.fault), std::string::npos)
        << proposal.script;
    EXPECT_NE(proposal.script.find("No entry is proposed: sfdisk refuses a whole table"), std::string::npos);
  }
  // Without --sectors the disk's end is a guess (a disk past the BIOS's reach): the entry stays.
  ProposalOptions guessed;
  guessed.mbr = Mbr("label: dos\n\nd1 : start=2048, size=1000000, type=83\n");
  EXPECT_EQ(Propose(Body({Label(200, {Row(3, "00 UNUSED", 200, 200, 1000)})}), guessed).entries, 2);
}

TEST(SfdiskProposal, TextsFromOutsideStayOnTheirCommentLine) {
  ProposalOptions options;
  options.report_name = "a\nstart=0, size=1, type=83\n\\.txt";
  const Proposal proposal =
      ProposeSfdisk(Read(Body({Slice(63, 1000)})), options);
  EXPECT_TRUE(proposal.script.starts_with(
      "# A proposal for sfdisk, made by zandrel-report from the report "
      "a\\nstart=0, size=1, type=83\\n\\\\.txt.\n"));
  EXPECT_EQ(Commands(proposal.script), WithHeader({"start=63, size=1000, type=a5, bootable"}));
  EXPECT_EQ(PrintableText(std::string("\t\r\x1b\x7f\xe9 ok", 8)), "\\t\\r\\x1b\\x7f\xe9 ok");
}

// A label whose slice is not proposed, alone on its disk: no table for sfdisk at all, and the
// reason on its comment line.
TEST(SfdiskProposal, ALoneSliceNotProposedLeavesNoTable) {
  struct RefusedCase {
    Lines body;
    std::string dump;  // the MBR given with --mbr, if any
    std::string reason;
  };
  const RefusedCase cases[] = {
      {Body({Label(5000, {Row(1, "07 BSDFFS", 16, 5000, 100)})}), "", "not proposed: no row gives the slice's length"},
      {Body({Label(63, {Row(3, "00 UNUSED", 63, 63, 131009)})}), "d1 : start=63, size=131009, type=a5, bootable\n",
       "is this slice already: kept"},
      {Body({Label(63, {Row(3, "00 UNUSED", 63, 63, 5000)})}), "d1 : start=2048, size=8192, type=83\n",
       "overlaps the MBR's entry 1"},
  };
  for (const RefusedCase& test_case : cases) {
    ProposalOptions options;
    if (!test_case.dump.empty()) options.mbr = Mbr("label: dos\n\n" + test_case.dump);
    const Proposal proposal = Propose(test_case.body, options);
    EXPECT_EQ(Commands(proposal.script), Lines{}) << test_case.reason;
    EXPECT_EQ(proposal.entries, 0) << test_case.reason;
    EXPECT_EQ(proposal.proposed, 0) << test_case.reason;
    EXPECT_NE(proposal.script.find(test_case.reason), std::string::npos) << proposal.script;
  }
}

TEST(SfdiskProposal, ReportWithoutAScanProposesNothing) {
  const ReadResult read = ReadReport(ScreenText({"", "Zandrel, version 1.0.", "(C)", "", "Invalid disk number."}));
  ASSERT_TRUE(read.report);
  const Proposal proposal = ProposeSfdisk(*read.report, {});
  EXPECT_EQ(Commands(proposal.script), Lines{});
  EXPECT_NE(proposal.script.find("no scan"), std::string::npos);
}

std::string Sector() { return std::string(512, '\0'); }

void PutEntry(std::string& sector, int index, int boot, int type, std::uint32_t start, std::uint32_t size) {
  const std::size_t at = 446 + 16 * static_cast<std::size_t>(index);
  sector[at] = static_cast<char>(boot);
  sector[at + 4] = static_cast<char>(type);
  for (int i = 0; i < 4; ++i) {
    sector[at + 8 + i] = static_cast<char>(start >> (8 * i));
    sector[at + 12 + i] = static_cast<char>(size >> (8 * i));
  }
}

TEST(CurrentMbr, ReadsAFirstSector) {
  std::string sector = Sector();
  PutEntry(sector, 1, 0x80, 0x83, 2048, 4096);
  sector[440] = 0x52;
  sector[441] = 0x44;
  sector[442] = 0x4e;
  sector[443] = 0x5a;
  sector[510] = 0x55;
  sector[511] = static_cast<char>(0xAA);
  const MbrReadResult read = ReadCurrentMbr(sector);
  ASSERT_TRUE(read.mbr) << read.error;
  EXPECT_EQ(read.mbr->label_id, "0x5a4e4452");
  ASSERT_EQ(read.mbr->entries.size(), 1u);
  EXPECT_EQ(read.mbr->entries[0].number, 2);
  EXPECT_EQ(read.mbr->entries[0].type, 0x83);
  EXPECT_EQ(read.mbr->entries[0].start, 2048);
  EXPECT_EQ(read.mbr->entries[0].size, 4096);
  EXPECT_TRUE(read.mbr->entries[0].bootable);
}

// An image of the disk: its first sector is the MBR, whatever follows it.
TEST(CurrentMbr, ReadsTheFirstSectorOfADiskImage) {
  std::string image = Sector();
  PutEntry(image, 0, 0, 0xA5, 63, 131009);
  image[510] = 0x55;
  image[511] = static_cast<char>(0xAA);
  image += std::string(8192, '\x01');
  const MbrReadResult read = ReadCurrentMbr(image);
  ASSERT_TRUE(read.mbr) << read.error;
  ASSERT_EQ(read.mbr->entries.size(), 1u);
  EXPECT_EQ(read.mbr->entries[0].start, 63);
  EXPECT_EQ(read.mbr->entries[0].size, 131009);
  // An image whose first sector is all zero has lost its table.
  const MbrReadResult lost = ReadCurrentMbr(Sector() + std::string(512, '\x01'));
  ASSERT_TRUE(lost.mbr) << lost.error;
  EXPECT_FALSE(lost.mbr->has_table);
}

TEST(CurrentMbr, ZeroedSectorHasNoTable) {
  const MbrReadResult read = ReadCurrentMbr(Sector());
  ASSERT_TRUE(read.mbr);
  EXPECT_FALSE(read.mbr->has_table);
  EXPECT_TRUE(read.mbr->entries.empty());
}

TEST(CurrentMbr, RefusesWhatIsNoMbr) {
  std::string gpt = Sector();
  PutEntry(gpt, 0, 0, 0xEE, 1, 100000);
  gpt[510] = 0x55;
  gpt[511] = static_cast<char>(0xAA);
  std::string unsigned_sector = Sector();
  unsigned_sector[0] = 1;
  const std::string refused[] = {
      gpt,
      unsigned_sector,
      "label: gpt\n\nd1 : start=2048, size=100, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n",
      "d1 : start=2048, size=100, type=83\n",
      "label: dos\n\nd1 : start=2048, size=100000, type=5\nd5 : start=4096, size=100, type=83\n",
      "label: dos\nunit: cylinders\n",
      // An extended entry alone, whose logical partitions the dump may not list.
      "label: dos\n\nd2 : start=2048, size=100000, type=f\n",
      "label: dos\n\nd1 : start=2048, size=100, type=83\nd1 : start=4096, size=100, type=83\n",
      "label: dos\nlabel-id: 0x1234 start=0\n",
  };
  for (const std::string& bytes : refused) {
    EXPECT_FALSE(ReadCurrentMbr(bytes).mbr) << bytes;
  }
}

TEST(CurrentMbr, RefusesAFirstSectorsExtendedEntries) {
  for (const int type : {0x05, 0x0F, 0x85}) {
    std::string sector = Sector();
    PutEntry(sector, 0, 0, 0x0C, 2048, 59392);
    PutEntry(sector, 1, 0, type, 61440, 69632);
    sector[510] = 0x55;
    sector[511] = static_cast<char>(0xAA);
    const MbrReadResult read = ReadCurrentMbr(sector);
    EXPECT_FALSE(read.mbr) << type;
    EXPECT_NE(read.error.find("the first sector's entry 2: an extended partition (type " + std::string(type == 5 ? "05" : type == 0x0F ? "0f" : "85")),
              std::string::npos)
        << read.error;
  }
}

// The dumps of util-linux before 2.26: a comment line, no label line, Id= in hexadecimal.
TEST(CurrentMbr, ReadsAnOldDumpWithItsComment) {
  const MbrReadResult read = ReadCurrentMbr(
      "# partition table of /dev/sda\nunit: sectors\n\n"
      "/dev/sda1 : start=       63, size=  2097152, Id= 83, bootable\n"
      "/dev/sda2 : start=        0, size=        0, Id= 0\n"
      "/dev/sda3 : start=  2097215, size=   131072, Id=a5\n"
      "/dev/sda4 : start=        0, size=        0, Id= 0\n");
  ASSERT_TRUE(read.mbr) << read.error;
  ASSERT_EQ(read.mbr->entries.size(), 2u);
  EXPECT_EQ(read.mbr->entries[0].number, 1);
  EXPECT_EQ(read.mbr->entries[0].type, 0x83);
  EXPECT_TRUE(read.mbr->entries[0].bootable);
  EXPECT_EQ(read.mbr->entries[1].number, 3);
  EXPECT_EQ(read.mbr->entries[1].start, 2097215);
  EXPECT_EQ(read.mbr->entries[1].type, 0xA5);
}

}  // namespace
}  // namespace zandrel::readback
