// A lost label rebuilt from its file systems' primary superblocks: which superblocks count,
// where the slice lies, what is refused, and the three forms it takes (the slice's sfdisk
// line, fdisk's dialogue in a script, bsdlabel's proto-file). On reports written in the test.
#include "tools/report/label_proposal.h"

#include <gtest/gtest.h>

#include "tests/support/report_texts.h"
#include "tools/report/sfdisk_proposal.h"

namespace zandrel::readback {
namespace {

using test::Commands;
using test::CopyLine;
using test::LabelLine;
using test::Lines;
using test::Row;
using test::Scan;
using test::SuperblockBlock;
using e2e::ScreenText;

Report Read(const Lines& body, const std::string& range = "Start cylinder: 0   End cylinder: 129") {
  const ReadResult read =
      ReadReport(ScreenText(Scan(body, "Disk: 1   Cylinders: 130   Heads: 16   Sectors: 63   MB: 64", range)));
  EXPECT_TRUE(read.report) << read.error.line << ": " << read.error.message;
  return read.report.value_or(Report{});
}

Lines Join(std::initializer_list<Lines> parts) {
  Lines lines;
  for (const Lines& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

const Lines kNoLabels = {"No disklabels found."};

// The rescue's disk without its label: a at 63, 8192 fragments of 2048 (16 KiB blocks), its
// first group's copy 8 fragments in, 32 sectors, so at "minus 16" 79; e at 41023, 45024
// fragments of 1024 (8 KiB blocks), its copy 16 fragments in, 32 sectors, at 41039.
// The superblock blocks are report lines 18 and 29, the copies 27 and 38.
const Lines kFileSystemA = Join({SuperblockBlock(63, 8192, 16384, 8), CopyLine(79)});
const Lines kFileSystemE = Join({SuperblockBlock(41023, 45024, 8192, 16), CopyLine(41039)});

ProposalOptions Sectors(std::int64_t sectors) {
  ProposalOptions options;
  options.report_name = "r.txt";
  options.disk_sectors = sectors;
  return options;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(RebuiltLabel, TheSliceFromTheFirstFileSystemsStartToTheLastOnesEnd) {
  const Report report = Read(Join({kFileSystemA, kFileSystemE, kNoLabels}));
  const Proposal proposal = ProposeSfdisk(report, Sectors(131072));
  EXPECT_EQ(Commands(proposal.script),
            (Lines{"label: dos", "unit: sectors", "start=63, size=131008, type=a5, bootable"}));
  EXPECT_TRUE(Has(proposal.script,
                  "# The primary superblocks of 2 file systems (report line 18, report line 29) lie in no label:\n"
                  "# the label of their slice is gone, and zandrel-report --fdisk or --disklabel rebuilds it.\n"
                  "# The slice begins at the first file system's start, LBA 63, as newfs leaves partition a,\n"
                  "# and ends where the last one ends, at LBA 131070.\n"))
      << proposal.script;
  // Each length rests on a fragment size the text does not give: the comment says so, and how
  // to check it.
  EXPECT_TRUE(Has(proposal.script,
                  "# e: LBA 41023 to 131070, 90048 sectors: the UFS1 file system of report line 29,\n"
                  "#    its first cylinder group's copy at report line 38; fragments of 1024 bytes, blocks of 8192;\n"
                  "#    the fragment size is assumed, bsize / 8 (newfs's default), as its copy's place bears out;\n"
                  "#    check: fsstat -o 41023 DISK | grep 'Fragment Size' (else the length is fs_size x that / 512).\n"));
  EXPECT_TRUE(Has(proposal.script,
                  "# LBA 32831 to 41022, 8192 sectors between a and e: no partition, left unused\n"
                  "#    (no superblock lies there; a swap partition has none).\n"));
}

TEST(RebuiltLabel, FdiskWritesItOnceTheDiskHoldsTheSliceWithoutALabel) {
  const Report report = Read(Join({kFileSystemA, kFileSystemE, kNoLabels}));
  const LabelProposal proposal = ProposeLabel(report, Sectors(131072), LabelForm::kFdisk, std::nullopt);
  ASSERT_TRUE(proposal.refusals.empty());
  EXPECT_TRUE(proposal.text.starts_with("#!/bin/sh\n# A BSD disklabel rebuilt by zandrel-report from the report r.txt"));
  const Lines expected = {
      "set -eu",
      "disk=${1:?usage: sh FILE DISK (a copy of the disk, whose MBR holds the slice)}",
      "first=$(sfdisk --dump \"$disk\" | sed -n 's/^.* : start= *\\([0-9]*\\), size= *\\([0-9]*\\), "
      "type=a[569].*$/\\1 \\2/p' | head -n 1)",
      "if [ \"$first\" != \"63 131008\" ]; then",
      "  echo \"$disk: its first BSD slice is not the one at LBA 63, 131008 sectors (${first:-none}):\" \\",
      "    \"write the table first (zandrel-report --sfdisk)\" >&2",
      "  exit 1",
      "fi",
      // The label's sector, LBA 64, from its byte 64 x 512.
      "if [ \"$(od -An -tx1 -j 32768 -N 4 \"$disk\" | tr -d ' \\n')\" = 57455682 ]; then",
      "  echo \"$disk: LBA 64 holds a disklabel already: nothing is rebuilt\" >&2",
      "  exit 1",
      "fi",
      // a from 63, 32768 sectors; e from 41023, 90048; each of type 7, 4.2BSD.
      "printf '%s\\n' b y n a 63 +32767 t a 7 n e 41023 +90047 t e 7 w | "
      "fdisk --wipe never --wipe-partitions never \"$disk\" >/dev/null",
      "echo \"$disk: a label written into LBA 64; check it: partx --show $disk\"",
  };
  EXPECT_EQ(Commands(proposal.text), expected);
}

TEST(RebuiltLabel, TheProtoFileCountsFromTheSlice) {
  const Report report = Read(Join({kFileSystemA, kFileSystemE, kNoLabels}));
  const LabelProposal proposal = ProposeLabel(report, Sectors(131072), LabelForm::kDisklabel, std::nullopt);
  // bsdlabel's own form: a from the slice's start, c the whole slice, e 40960 sectors in.
  EXPECT_TRUE(proposal.text.ends_with(
      "\n\n8 partitions:\n"
      "#        size   offset    fstype   [fsize bsize bps/cpg]\n"
      "  a:    32768        0    4.2BSD     2048 16384\n"
      "  c:   131008        0    unused        0     0\n"
      "  e:    90048    40960    4.2BSD     1024  8192\n"))
      << proposal.text;
  EXPECT_TRUE(Has(proposal.text, "# NetBSD's and OpenBSD's disklabel -R count them from the disk's: there, add 63 to every\n"));
  EXPECT_TRUE(Has(proposal.text, "#    check: fsstat -o 63 DISK | grep 'Fragment Size'"));
  // Every line before the table is a comment.
  const std::string head = proposal.text.substr(0, proposal.text.find("\n\n8 partitions:"));
  EXPECT_EQ(Commands(head), Lines{});
}

// Which superblocks count as primaries: those whose first cylinder group's copy lies sblkno
// fragments past the file system's start, with the same figures.
TEST(RebuiltLabel, APrimaryIsToldByItsFirstGroupsCopy) {
  struct PrimaryCase {
    const char* what;
    Lines body;
    std::string note;  // what the proposal says of the superblock; "" where it counts
  };
  const PrimaryCase cases[] = {
      {"the copy where bsize / 8 fragments put it", kFileSystemA, ""},
      {"a backup alone, its primary lost: the rescue's second disk",
       SuperblockBlock(2096, 4096, 32768, 8),
       "# report line 18: a superblock in no label, and no primary: no copy of it lies where its first "
       "cylinder group's would, LBA 2160 (with fsize 4096, bsize / 8;"},
      {"a copy of other figures", Join({SuperblockBlock(63, 8192, 16384, 8), SuperblockBlock(79, 8000, 16384, 8)}),
       "# report line 18: a superblock in no label, and no primary: no copy of it lies where its first "
       "cylinder group's would, LBA 95"},
      {"a copy elsewhere (fragments of bsize / 4)",
       Join({SuperblockBlock(63, 8192, 16384, 4), CopyLine(79)}),
       "# report line 18: a superblock in no label, and no primary: no copy of it lies where its first "
       "cylinder group's would, LBA 79"},
  };
  for (const PrimaryCase& test_case : cases) {
    const Proposal proposal = ProposeSfdisk(Read(Join({test_case.body, kNoLabels})), Sectors(131072));
    EXPECT_EQ(proposal.proposed, test_case.note.empty() ? 1 : 0) << test_case.what << "\n" << proposal.script;
    if (!test_case.note.empty()) {
      EXPECT_TRUE(Has(proposal.script, test_case.note)) << test_case.what << "\n" << proposal.script;
    }
  }
}

// A file system in a label's partition is that label's, whether or not its copy is there.
TEST(RebuiltLabel, AFileSystemInALabelIsNoneToRebuild) {
  const Lines label = {LabelLine("", 63), Row(1, "07 BSDFFS", 63, 63, 32768), Row(3, "00 UNUSED", 63, 63, 131009), ""};
  const Report report = Read(Join({label, kFileSystemA, kFileSystemE}));
  const Proposal proposal = ProposeSfdisk(report, Sectors(131072));
  EXPECT_EQ(Commands(proposal.script), (Lines{"label: dos", "unit: sectors", "start=63, size=131009, type=a5, bootable"}));
  EXPECT_FALSE(Has(proposal.script, "no primary"));
  EXPECT_EQ(ProposeLabel(report, Sectors(131072), LabelForm::kFdisk, std::nullopt).refusals,
            Lines{"no slice has a label to rebuild: no primary superblock lies outside the labels the report lists"});
}

// What is refused: file systems that overlap, or run past the disk's end; one where a
// dedicated disk's label would lie; more than a label's partitions.
TEST(RebuiltLabel, OverlapsAndLengthsPastTheNextStartOrTheDisksEndAreRefused) {
  struct RefusalCase {
    Lines body;
    std::string refusal;
  };
  Lines seven;
  for (int i = 0; i < 7; ++i) {
    const std::int64_t start = 100 + 1000 * i;
    seven = Join({seven, SuperblockBlock(start, 100, 16384, 8), CopyLine(start + 16)});
  }
  const RefusalCase cases[] = {
      {Join({SuperblockBlock(63, 16384, 16384, 8), CopyLine(79), kFileSystemE}),
       "not proposed: the file system of report line 18 (LBA 63 to 65598) runs past the next one's "
       "start, LBA 41023: one of them is no file system of this slice, or a length is wrong; decide by hand."},
      {Join({kFileSystemA, SuperblockBlock(41023, 50000, 8192, 16), CopyLine(41039)}),
       "not proposed: the file system of report line 29 (LBA 41023 to 141022) runs past the disk's end "
       "(131072 sectors)."},
      {Join({SuperblockBlock(0, 8192, 16384, 8), CopyLine(16)}),
       "not proposed: its first file system begins at LBA 0, where a dedicated disk's label lies: no MBR "
       "entry, and no slice to rebuild."},
      {seven, "not proposed: 7 file systems, more than the 6 partitions a rebuilt label gives them (a, e to h, b)."},
  };
  for (const RefusalCase& test_case : cases) {
    const Report report = Read(Join({test_case.body, kNoLabels}));
    const Proposal proposal = ProposeSfdisk(report, Sectors(131072));
    EXPECT_EQ(proposal.proposed, 0) << test_case.refusal;
    EXPECT_TRUE(Has(proposal.script, test_case.refusal)) << proposal.script;
    const LabelProposal label = ProposeLabel(report, Sectors(131072), LabelForm::kDisklabel, std::nullopt);
    EXPECT_TRUE(label.text.empty());
    ASSERT_EQ(label.refusals.size(), 2u) << test_case.refusal;
    EXPECT_EQ(label.refusals[0], "no slice has a label to rebuild: each slice found whose label is gone is refused");
    EXPECT_TRUE(Has(label.refusals[1], test_case.refusal.substr(std::string("not proposed: ").size())))
        << label.refusals[1];
  }
}

// The MBR still holds the slice, its label gone: the label is rebuilt for that entry, which
// stays as it is; the slice's first sectors before a are named.
TEST(RebuiltLabel, ASliceTheMbrKeepsGetsItsLabelBack) {
  const Report report = Read(Join({SuperblockBlock(79, 8192, 16384, 8), CopyLine(95), kNoLabels}));
  ProposalOptions options = Sectors(131072);
  options.mbr = ReadCurrentMbr("label: dos\n\nd1 : start=63, size=131009, type=a5, bootable\n").mbr;
  const Proposal proposal = ProposeSfdisk(report, options);
  EXPECT_EQ(Commands(proposal.script), Lines{});
  EXPECT_TRUE(Has(proposal.script, "# The slice is the MBR's entry 1 (dump line 3, type a5, LBA 63 to 131071), kept.\n"));
  EXPECT_TRUE(Has(proposal.script, "# Its label is rebuilt by zandrel-report --fdisk or --disklabel; its entry stays as it is.\n"));
  const LabelProposal label = ProposeLabel(report, options, LabelForm::kFdisk, std::nullopt);
  EXPECT_TRUE(Has(label.text, "if [ \"$first\" != \"63 131009\" ]; then\n"));
  EXPECT_TRUE(Has(label.text, "printf '%s\\n' b y n a 79 +32767 t a 7 w | fdisk"));
  EXPECT_TRUE(Has(label.text, "# LBA 63 to 78, 16 sectors between the slice's start and a: no partition"));
  EXPECT_TRUE(Has(label.text, "# LBA 32847 to 131071, 98225 sectors between a and the slice's end"));
}

// The scan's document has what a text does not: the fragment size, and UFS2's superblocks.
TEST(RebuiltLabel, TheScansDocumentGivesFragmentsAndUfs2) {
  Report report = Read(kNoLabels);
  // newfs's UFS2 at 2048 of 32 KiB blocks and 4 KiB fragments: its primary 64 KiB in, its
  // first group's copy 24 fragments in, 96 KiB; 2048 fragments, 16384 sectors.
  for (const std::int64_t sector : {2048 + 128, 2048 + 192}) {
    document::SuperblockEntry entry;
    entry.kind = document::SuperblockKind::kUnlisted;
    entry.sector = sector;
    document::SuperblockDetail fs;
    fs.ufs = 2;
    fs.fs_start = sector - 128;
    fs.bsize = 32768;
    fs.fsize = 4096;
    fs.size_fragments = 2048;
    fs.sblkno = 24;
    fs.sound = true;
    fs.id[0] = 0x1234;
    entry.detail = fs;
    report.superblocks.push_back(entry);
  }
  report.scan = document::ScanDetail{};
  report.scan->disk_sectors = 131072;
  ProposalOptions options;
  const Proposal proposal = ProposeSfdisk(report, options);
  EXPECT_EQ(Commands(proposal.script), (Lines{"label: dos", "unit: sectors", "start=2048, size=16384, type=a5, bootable"}));
  EXPECT_TRUE(Has(proposal.script, "# a: LBA 2048 to 18431, 16384 sectors: the UFS2 file system of the superblock at LBA 2176 "
                                   "(the scan's document),\n#    its first cylinder group's copy at the superblock at LBA 2240 "
                                   "(the scan's document); fragments of 4096 bytes, blocks of 32768 (the scan's document).\n"))
      << proposal.script;
  EXPECT_FALSE(Has(proposal.script, "assumed"));
  // Another file system's copy, by its fs_id, makes no primary.
  report.superblocks[1].detail->id[0] = 0x9999;
  EXPECT_EQ(ProposeSfdisk(report, options).proposed, 0);
}

// A label whose c is the whole disk runs its slice to the next slice found: a rebuilt one too.
TEST(RebuiltLabel, AnOpenBsdSliceEndsWhereARebuiltOneBegins) {
  const Lines openbsd = {LabelLine("", 63), Row(1, "07 BSDFFS", 64, 63, 30000), Row(3, "00 UNUSED", 0, 63, 131072), ""};
  const Report report = Read(Join({openbsd, SuperblockBlock(41023, 45024, 8192, 16), CopyLine(41039)}));
  EXPECT_EQ(Commands(ProposeSfdisk(report, Sectors(131072)).script),
            (Lines{"label: dos", "unit: sectors", "start=63, size=40960, type=a6, bootable",
                   "start=41023, size=90048, type=a5"}));
}

TEST(RebuiltLabel, SliceChoosesAmongSeveral) {
  // A label between two file systems parts them: two slices to rebuild.
  const Lines between = {LabelLine("", 40000), Row(1, "07 BSDFFS", 40000, 40000, 1000),
                         Row(3, "00 UNUSED", 40000, 40000, 1000), ""};
  const Report report = Read(Join({kFileSystemA, between, kFileSystemE}));
  EXPECT_EQ(Commands(ProposeSfdisk(report, Sectors(131072)).script),
            (Lines{"label: dos", "unit: sectors", "start=63, size=32768, type=a5, bootable",
                   "start=40000, size=1000, type=a5", "start=41023, size=90048, type=a5"}));
  const LabelProposal first = ProposeLabel(report, Sectors(131072), LabelForm::kDisklabel, std::nullopt);
  EXPECT_TRUE(Has(first.text, "  a:    32768        0    4.2BSD     2048 16384\n"));
  EXPECT_TRUE(Has(first.text, "# The slice at LBA 41023 has a label to rebuild too: --slice 41023.\n"));
  const LabelProposal second = ProposeLabel(report, Sectors(131072), LabelForm::kDisklabel, 41023);
  EXPECT_TRUE(Has(second.text, "  a:    90048        0    4.2BSD     1024  8192\n")) << second.text;
  const LabelProposal none = ProposeLabel(report, Sectors(131072), LabelForm::kDisklabel, 5000);
  EXPECT_EQ(none.refusals,
            Lines{"no slice whose label is gone begins at LBA 5000 (one begins at LBA 63)"});
}

TEST(RebuiltLabel, AScanWithoutSuperblocksRebuildsNothing) {
  const Report report = Read(kNoLabels, "Start cylinder: 0   End cylinder: 129   Disklabels only.");
  EXPECT_EQ(ProposeLabel(report, Sectors(131072), LabelForm::kFdisk, std::nullopt).refusals,
            (Lines{"no slice has a label to rebuild: no primary superblock lies outside the labels the report lists",
                   "The scan left out the superblocks (-SUPER): no lost label can be rebuilt from them."}));
}

// A mount point is a text from the disk: it stays on its comment line of the script.
TEST(RebuiltLabel, TextsFromTheDiskStayInTheirComments) {
  const Report report = Read(Join({SuperblockBlock(63, 8192, 16384, 8, "/x\"; rm -rf /"), CopyLine(79), kNoLabels}));
  const LabelProposal proposal = ProposeLabel(report, Sectors(131072), LabelForm::kFdisk, std::nullopt);
  EXPECT_TRUE(Has(proposal.text, "# a: LBA 63 to 32830, 32768 sectors: the UFS1 file system of report line 18, last "
                                 "mounted on /x\"; rm -rf /,\n"));
  for (const std::string& line : Commands(proposal.text)) EXPECT_FALSE(Has(line, "rm -rf")) << line;
}

}  // namespace
}  // namespace zandrel::readback
