// IDE positions end to end: LBA and CHS addressing, the head translation in the disk summary,
// failed identifies, unreadable sectors, the disk time-out, the port-level restriction and
// device values the machine cannot use.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "tests/support/expected_report.h"
#include "tests/support/run_zandrel.h"
#include "tests/support/test_disks.h"

namespace zandrel::e2e {
namespace {

using image::Partition;

// The variable that fits an image at an IDE position ("PM" gives ZANDREL_PM).
Variable Ide(const std::string& position, const std::filesystem::path& path,
             const std::string& options = "") {
  return {"ZANDREL_" + position, options.empty() ? path.string() : path.string() + "," + options};
}

// A 512-byte IDENTIFY block with the words the program looks at, filled as the emulated disk
// fills them for a default geometry and an LBA capacity; the text words stay zero.
std::string IdentifyBlock(std::uint16_t cylinders, std::uint16_t heads, std::uint16_t sectors,
                          std::uint32_t capacity) {
  std::array<std::uint8_t, 512> block{};
  const auto word = [&block](std::size_t n, std::uint16_t value) {
    Store16(block, 2 * n, value);
  };
  word(0, 0x0040);
  word(1, cylinders);
  word(3, heads);
  word(6, sectors);
  word(47, 0x8010);
  word(49, 0x0B00);
  word(53, 0x0007);
  word(54, cylinders);
  word(55, heads);
  word(56, sectors);
  Store32(block, 2 * 57, std::uint32_t{cylinders} * heads * sectors);
  Store32(block, 2 * 60, capacity);
  return {block.begin(), block.end()};
}

// The small device: 100800 sectors, which IDENTIFY shows as 100 cylinders of 16 heads and 63
// sectors, small enough to stay untranslated. Cylinder 0 (LBAs 0 to 1007) holds
// - labels at LBA 2 (one partition), 11 and 13, around the eight-sector read from LBA 9;
// - an FFS superblock in LBAs 100-102, so its location minus 16 is 84;
// - a label at LBA 1000, in device head 15: a device of 15 heads has it in cylinder 1.
constexpr std::uint64_t kSmallSectors = 100800;

// The small device's contents on a device of `sectors` sectors.
bool MakeSmallDevice(const std::filesystem::path& path, std::string& why,
                     std::uint64_t sectors = kSmallSectors) {
  std::array<Partition, disklabel::kPartitions> entries{};
  entries[0] = Partition{1000, 1, 2048, disklabel::kFsBsdFfs, 8, 16};
  image::Superblock superblock;
  superblock.fs_sblkno = 16;
  superblock.fs_time = 1;  // 1970-01-01 00:00:01
  superblock.fs_size = 500;
  superblock.fs_bsize = 8192;
  superblock.fs_sbsize = 1536;
  superblock.fs_fsmnt = "/";
  return MakeDisk(path, sectors,
                  {{2, LabelSector("ALPHA", entries)},
                   {11, LabelSector("BRAVO")},
                   {13, LabelSector("CHARLIE")},
                   {100, Bytes(image::MakeSuperblock(superblock))},
                   {1000, LabelSector("DELTA")}},
                  why);
}

const std::string kSmallSummary = "Disk: PM   Cylinders: 100   Heads: 16   Sectors: 63   MB: 49";
const std::string kCylinder0 = "Start cylinder: 0   End cylinder: 0";

const Lines kAlphaBlock = {
    "ALPHA                1                            0   0  2",
    "1 07 BSDFFS          1        0     1000     0    0   0  2    0  15 56  ",
    "",
};
const Lines kBravoCharlieBlocks = {
    "BRAVO               10                            0   0 11",
    "",
    "CHARLIE             12                            0   0 13",
    "",
};
const Lines kSmallSuperblockBlock = {
    "Superblock location minus 16:         84          0   1 22",
    "size * 2                                    1000",
    "size:   number of blocks in fs               500",
    "bsize:  size of basic blocks in fs          8192",
    "sblkno: addr of super-block in filesys        16",
    "sbsize: actual size of super block          1536",
    "mount: /",
    "write time: 1970.01.01  00:00:01",
    "",
};
const Lines kDeltaBlock = {
    "DELTA              999                            0  15 55",
    "",
};

// Everything cylinder 0 of the small device shows, and the same without the superblock.
const Lines kSmallFound =
    Join({kAlphaBlock, kBravoCharlieBlocks, kSmallSuperblockBlock, kDeltaBlock});
const Lines kSmallLabelsOnly = Join({kAlphaBlock, kBravoCharlieBlocks, kDeltaBlock});

const Lines kTimeout = {"", "Disk timeout."};

class IdeTest : public ZandrelTest {
 protected:
  // BIOS disk 1 is always fitted, a blank image, so that the machine never turns to the host's
  // own disks.
  void SetUp() override {
    ZandrelTest::SetUp();
    std::string why;
    ASSERT_TRUE(MakeDisk(ImagePath("bios.img"), 100, {}, why)) << why;
  }

  RunResult RunIde(const std::vector<std::string>& args, std::vector<Variable> environment) const {
    environment.push_back(Disk1(ImagePath("bios.img")));
    return Run(args, environment);
  }

  // Runs and expects `exit_code`, nothing on standard error and exactly `lines` on the screen.
  void ExpectRun(const std::vector<std::string>& args, const std::vector<Variable>& environment,
                 const Lines& lines, int exit_code, const std::string& errors = "") const {
    ExpectRunEnded(RunIde(args, environment), ScreenText(lines), exit_code, errors);
  }
};

// The large device, 20000000 sectors, is addressed by LBA: its default 16383 cylinders are more
// than 16000 and its capacity gives 19841 cylinders of 16 heads, which the translation turns into
// 1244 of 255. Its label lies in cylinder 1100 (LBA 17671501), past what CHS can address and past
// LBA 2^24. The middle device, 2000000 sectors, keeps its default 1984 cylinders and is addressed
// by CHS; its label lies at LBA 1500001, in device cylinder 1488.
TEST_F(IdeTest, LabelFoundByLbaAndByChs) {
  std::string why;
  ASSERT_TRUE(
      MakeDisk(ImagePath("large.img"), 20000000, {{17671501, LabelSector("LBA MODE")}}, why))
      << why;
  ASSERT_TRUE(MakeDisk(ImagePath("middle.img"), 2000000, {{1500001, LabelSector("CHS MODE")}}, why))
      << why;
  struct Case {
    std::string position;
    std::string image;
    std::string options;
    std::vector<std::string> args;
    std::string summary;
    Lines found;
  };
  const std::string in_32_heads = "CHS MODE       1500000                          744   1 34";
  const Case cases[] = {
      {"PM",
       "large.img",
       "",
       {"PM", "1100", "1100"},
       "Disk: PM   Cylinders: 1244   Heads: 255   Sectors: 63   MB: 9758",
       {"LBA MODE      17671500                         1100   0  1", ""}},
      // 1984 cylinders of 16 heads become 992 of 32; 1999872 sectors are MB 976.5, shown as 976.
      {"SS",
       "middle.img",
       "",
       {"SS", "744", "744"},
       "Disk: SS   Cylinders: 992   Heads: 32   Sectors: 63   MB: 976",
       {in_32_heads, ""}},
      // The device turns CHS into LBA with 15 heads: the program must address it so.
      {"SM",
       "middle.img",
       "current=15/63",
       {"SM", "744", "744"},
       "Disk: SM   Cylinders: 992   Heads: 32   Sectors: 63   MB: 976",
       {in_32_heads, ""}},
      // Without the current geometry the device and the program use words 3 and 6 (16 heads).
      {"PM",
       "middle.img",
       "nocurrent,current=15/63",
       {"PM", "744", "744"},
       "Disk: PM   Cylinders: 992   Heads: 32   Sectors: 63   MB: 976",
       {in_32_heads, ""}},
      // 3000 cylinders of 16 heads become 750 of 64.
      {"PS",
       "middle.img",
       "chs=3000/16/63",
       {"PS", "372", "372"},
       "Disk: PS   Cylinders: 750   Heads: 64   Sectors: 63   MB: 1477",
       {"CHS MODE       1500000                          372   1 34", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position + " " + c.image + " " + c.options);
    const std::string range_line = "Start cylinder: " + c.args[1] + "   End cylinder: " + c.args[2];
    ExpectRun(c.args, {Ide(c.position, ImagePath(c.image), c.options)},
              Join({Opening(), ScanStart(c.summary, range_line), c.found}), 0);
  }
}

// The geometry a blank device of 20160 sectors shows under chs=, lba= and TKHEADS, and the
// geometries the program refuses. Every run that is accepted scans cylinder 0.
TEST_F(IdeTest, HeadTranslationInTheDiskSummary) {
  std::string why;
  ASSERT_TRUE(MakeDisk(ImagePath("blank.img"), 20160, {}, why)) << why;
  struct Case {
    std::string tkheads;  // "" leaves TKHEADS unset
    std::string options;
    std::string summary;  // "" for a refusal
    Lines refusal;
  };
  const std::string wide = "chs=16383/16/63,lba=78165360";
  const std::string automatic = "Disk: PM   Cylinders: 4865   Heads: 255   Sectors: 63   MB: 38162";
  const std::string undetected = "The number of cylinders cannot be detected.";
  const Case cases[] = {
      {"",
       "chs=16383/16/63,lba=16514064",
       "Disk: PM   Cylinders: 1027   Heads: 255   Sectors: 63   MB: 8056",
       {}},
      {"", wide, automatic, {}},
      {"ORIGINAL", wide, "Disk: PM   Cylinders: 77545   Heads: 16   Sectors: 63   MB: 38167", {}},
      {"original", wide, "Disk: PM   Cylinders: 77545   Heads: 16   Sectors: 63   MB: 38167", {}},
      {"240", wide, "Disk: PM   Cylinders: 5169   Heads: 240   Sectors: 63   MB: 38162", {}},
      {"ORIGINAL ", wide, automatic, {}},
      {"-16", wide, automatic, {}},
      // 16000 cylinders are not more than 16000: the capacity is not adopted.
      {"",
       "chs=16000/16/63,lba=20000000",
       "Disk: PM   Cylinders: 1003   Heads: 255   Sectors: 63   MB: 7868",
       {}},
      {"", "chs=2000/16/63", "Disk: PM   Cylinders: 1000   Heads: 32   Sectors: 63   MB: 984", {}},
      {"", "chs=4000/16/63", "Disk: PM   Cylinders: 1000   Heads: 64   Sectors: 63   MB: 1969", {}},
      // 3937.5 MB go to the even neighbour.
      {"",
       "chs=8000/16/63",
       "Disk: PM   Cylinders: 1000   Heads: 128   Sectors: 63   MB: 3938",
       {}},
      {"", "chs=1024/16/63", "Disk: PM   Cylinders: 1024   Heads: 16   Sectors: 63   MB: 504", {}},
      {"300", wide, "", {"Max 255 heads."}},
      {"", "chs=100/16/64", "", {"Max 63 sectors."}},
      {"256", "chs=100/16/64", "", {"Max 255 heads.", "Max 63 sectors."}},
      {"", "chs=100/0/63", "", {undetected}},
      {"", "chs=100/16/0", "", {undetected}},
      {"ORIGINAL", "chs=100/0/63", "", {undetected}},
      // Three heads for two cylinders of one head leave no cylinder.
      {"3", "chs=2/1/63", "", {undetected}},
      // The wide device's cylinders x heads are 77545 x 16 = 1240720: as many heads leave one
      // cylinder, and are refused as too many; one more leaves none. A number beyond the
      // signed 32-bit range reads as 2147483647, and so leaves none either.
      {"1240720", wide, "", {"Max 255 heads."}},
      {"1240721", wide, "", {undetected}},
      {"1e300", wide, "", {undetected}},
      {"1e999", wide, "", {undetected}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("TKHEADS '" + c.tkheads + "' " + c.options);
    std::vector<Variable> environment = {Ide("PM", ImagePath("blank.img"), c.options)};
    if (!c.tkheads.empty()) environment.push_back({"TKHEADS", c.tkheads});
    if (c.summary.empty()) {
      ExpectRun({"PM", "0", "0"}, environment, Join({Opening(), c.refusal}), 1);
    } else {
      ExpectRun({"PM", "0", "0"}, environment,
                Join({Opening(), ScanStart(c.summary, kCylinder0), {kNoLabels}}), 0);
    }
  }
}

TEST_F(IdeTest, FailedIdentifyMeansDiskNotFound) {
  std::string why;
  ASSERT_TRUE(MakeDisk(ImagePath("blank.img"), 20160, {}, why)) << why;
  ASSERT_TRUE(WriteWholeFile(ImagePath("one.bin"), IdentifyBlock(1, 16, 63, 20160)));
  ASSERT_TRUE(WriteWholeFile(ImagePath("negative.bin"), IdentifyBlock(0x8000, 16, 63, 20160)));
  ASSERT_TRUE(WriteWholeFile(ImagePath("same.bin"), IdentifyBlock(63, 16, 63, 20160)));
  ASSERT_TRUE(WriteWholeFile(ImagePath("two.bin"), IdentifyBlock(2, 16, 63, 2016)));
  struct Case {
    std::string word;  // the disk word; only PM is fitted
    std::string options;
    Lines after_opening;
    int exit_code;
    std::string errors = "";
  };
  const Lines not_found = {"Disk not found."};
  const Lines blank_scan =
      Join({ScanStart("Disk: PM   Cylinders: 20   Heads: 16   Sectors: 63   MB: 10", kCylinder0),
            {kNoLabels}});
  const auto identify = [this](const std::string& name) {
    return "identify=" + ImagePath(name).string();
  };
  const Case cases[] = {
      {"PS", "", not_found, 1},  // the absent position of a channel with one device
      {"SM", "", not_found, 1},  // an empty channel
      {"PM", "atapi", not_found, 1},
      {"PM", "err=04", not_found, 1},
      {"PM", "err=10", blank_scan, 0},  // IDNF alone is no failure
      {"PM", "short=255", not_found, 1},
      {"PM", "short=256", blank_scan, 0},
      {"PM", identify("one.bin"), not_found, 1},
      {"PM", identify("negative.bin"), not_found, 1},
      {"PM", identify("same.bin"), not_found, 1},
      // Two cylinders are 2016 sectors, too few for the end guard to let the scan read any:
      // cylinder 0, LBA 1 to 1007, lies wholly within the last 3000.
      {"PM", identify("two.bin"),
       Join({ScanStart("Disk: PM   Cylinders: 2   Heads: 16   Sectors: 63   MB: 1", kCylinder0),
             {kNoLabels}}),
       0,
       "zandrel: nothing was searched: LBA 1 to 1007 are within the last 3000 sectors, which "
       "the scan never reads\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word + " " + c.options);
    ExpectRun({c.word, "0", "0"}, {Ide("PM", ImagePath("blank.img"), c.options)},
              Join({Opening(), c.after_opening}), c.exit_code, c.errors);
  }
}

// Reads of cylinder 0 of the small device under multiple=, bad= and the device's own CHS
// geometry. Every one that fails is counted; the run goes on and ends with exit code 0.
TEST_F(IdeTest, UnreadableSectorsAreCountedAndSkipped) {
  std::string why;
  ASSERT_TRUE(MakeSmallDevice(ImagePath("small.img"), why)) << why;
  struct Case {
    std::string options;
    std::vector<std::string> args;
    std::string summary;
    std::string range_line;
    Lines found;
  };
  const Lines nothing_read = Join({{kNoLabels}, kUnreadableClosing});
  const std::vector<std::string> cylinder0 = {"PM", "0", "0"};
  const Case cases[] = {
      {"", cylinder0, kSmallSummary, kCylinder0, kSmallFound},
      {"multiple=0", cylinder0, kSmallSummary, kCylinder0, nothing_read},
      // Fewer than eight: every sector is read alone. Fewer than three: no superblock either,
      // and the superblock that cannot be read is not counted.
      {"multiple=1", cylinder0, kSmallSummary, kCylinder0, kSmallLabelsOnly},
      {"multiple=2", cylinder0, kSmallSummary, kCylinder0, kSmallLabelsOnly},
      {"multiple=3", cylinder0, kSmallSummary, kCylinder0, kSmallFound},
      {"multiple=7", cylinder0, kSmallSummary, kCylinder0, kSmallFound},
      {"multiple=8", cylinder0, kSmallSummary, kCylinder0, kSmallFound},
      // LBA 9 is the first sector of an eight-sector read, LBA 12 a later one: either way the
      // read fails, the sectors are read again alone, and only the bad one is lost.
      {"bad=9", cylinder0, kSmallSummary, kCylinder0, Join({kSmallFound, kUnreadableClosing})},
      {"bad=12", cylinder0, kSmallSummary, kCylinder0, Join({kSmallFound, kUnreadableClosing})},
      // The superblock's second sector: the three-sector read fails as well.
      {"bad=101", cylinder0, kSmallSummary, kCylinder0,
       Join({kSmallLabelsOnly, kUnreadableClosing})},
      // The device's own geometry: 15 heads put LBA 1000 into its cylinder 1.
      {"current=15/63", cylinder0, kSmallSummary, kCylinder0, kSmallFound},
      {"nocurrent,current=15/63", cylinder0, kSmallSummary, kCylinder0, kSmallFound},
      {"current=16/0", cylinder0, kSmallSummary, kCylinder0, nothing_read},
      // With 32 device heads, heads 16 to 31 (cylinder 1 here) do not fit the register.
      {"current=32/63",
       {"PM", "0", "1"},
       kSmallSummary,
       "Start cylinder: 0   End cylinder: 1",
       Join({kSmallFound, kUnreadableClosing})},
      // A device that claims 200 cylinders answers IDNF past its last sector, which is no error:
      // the sectors read as zeros.
      {"chs=200/16/63",
       {"PM", "150", "150"},
       "Disk: PM   Cylinders: 200   Heads: 16   Sectors: 63   MB: 98",
       "Start cylinder: 150   End cylinder: 150",
       {kNoLabels}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ExpectRun(c.args, {Ide("PM", ImagePath("small.img"), c.options)},
              Join({Opening(), ScanStart(c.summary, c.range_line), c.found}), 0);
  }
}

// A device that stays busy from its K-th command on: command 1 is IDENTIFY DEVICE, command 2
// reads LBAs 1-8 (with the label at LBA 2), command 3 would read LBAs 9-16.
TEST_F(IdeTest, DiskTimeoutEndsTheRunWithExitCode3) {
  std::string why;
  ASSERT_TRUE(MakeSmallDevice(ImagePath("small.img"), why)) << why;
  const std::string old_report = "OLD REPORT\r\n";
  ASSERT_TRUE(WriteWholeFile(WorkFolder() / "OLD.TXT", old_report));
  struct Case {
    std::string hang;
    std::vector<std::string> args;
    std::string report;  // the report file's name, "" for none
    bool append;
    Lines lines;
  };
  const Lines scan_start = ScanStart(kSmallSummary, kCylinder0);
  const Case cases[] = {
      {"1", {"PM"}, "", false, Join({Opening(), kTimeout})},
      {"1", {"PM", "T1.TXT"}, "T1.TXT", false, Join({Opening(), kTimeout})},
      {"2", {"PM", "0", "0", "T2.TXT"}, "T2.TXT", false, Join({Opening(), scan_start, kTimeout})},
      {"3", {"PM", "0", "0"}, "", false, Join({Opening(), scan_start, kAlphaBlock, kTimeout})},
      {"3",
       {"+old.txt", "PM", "0", "0"},
       "OLD.TXT",
       true,
       Join({Opening(), scan_start, kAlphaBlock, kTimeout})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("hang=" + c.hang + " " + testing::PrintToString(c.args));
    const RunResult result = RunIde(
        c.args, {Ide("PM", ImagePath("small.img"), "hang=" + c.hang), {"ZANDREL_TICK_MS", "20"}});
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.err, "");
    if (c.report.empty()) {
      EXPECT_EQ(result.out, ScreenText(c.lines));
      continue;
    }
    EXPECT_EQ(result.out, ScreenText(c.lines) +
                              (c.append ? "Output appended to " : "Output logged to ") + c.report +
                              "\n");
    EXPECT_EQ(ReadWholeFile(WorkFolder() / c.report),
              (c.append ? old_report : "") + FileText(c.lines));
  }
}

// The time-out counts the ticks of one port-level operation, not of the run: a whole run that
// lasts many ticks, each operation far shorter than ten, ends normally. The tick is sized from a
// first run on this machine, so that a busy host that stalls the program for a moment (a tick
// falls due in wall-clock time) does not make one operation outlast ten ticks.
TEST_F(IdeTest, RunLongerThanTheTimeoutIsNotCutOff) {
  // 400 cylinders of 16 heads and 63 sectors: 403200 sectors, 196.875 MB, shown as 197. Progress
  // falls on cylinders 100 and 200; 300 is the last interval before the end, and gets none.
  std::string why;
  ASSERT_TRUE(MakeSmallDevice(ImagePath("longer.img"), why, 403200)) << why;
  const Lines lines =
      Join({Opening(), ScanStart("Disk: PM   Cylinders: 400   Heads: 16   Sectors: 63   MB: 197",
                                 "Start cylinder: 0   End cylinder: 399"),
            kSmallFound,
            {"     Searched                                   100   0  1",
             "     Searched                                   200   0  1"}});
  const Variable device = Ide("PM", ImagePath("longer.img"));

  using std::chrono::milliseconds;
  const auto timed_run = [&](std::vector<Variable> environment) {
    const auto start = std::chrono::steady_clock::now();
    ExpectRun({"PM"}, environment, lines, 0);
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  };
  // One-second ticks: no time-out can fall due. The faster of two runs, since the first may
  // be slowed by a cold cache, which would make the tick too long for the timed run to outlast.
  const milliseconds once = std::min(timed_run({device}), timed_run({device}));
  const milliseconds tick = std::max(milliseconds{1}, once / 30);
  const milliseconds again =
      timed_run({device, {"ZANDREL_TICK_MS", std::to_string(tick.count())}});
  // Otherwise the run proved nothing: it must outlast eleven ticks.
  EXPECT_GT(again, 11 * tick) << "first run " << once.count() << " ms";
}

TEST_F(IdeTest, PortLevelRestriction) {
  std::string why;
  ASSERT_TRUE(MakeSmallDevice(ImagePath("small.img"), why)) << why;
  const Variable windows{"ZANDREL_WINDOWS", "4.10"};
  const Variable device = Ide("PM", ImagePath("small.img"));
  const Lines scan = Join({ScanStart(kSmallSummary, kCylinder0), kSmallFound});
  struct Case {
    std::vector<std::string> args;
    std::vector<Variable> environment;
    Lines lines;
    int exit_code;
  };
  const Case cases[] = {
      {{"PM", "0", "0"},
       {device, windows},
       Join({kBanner, {"The option can be used in DOS mode."}}),
       1},
      {{"PM", "0", "0"},
       {device, windows, {"TESSARIK", "tundra"}},
       Join({Opening("OS:  DOS 7.10  WINDOWS 4.10"), scan}),
       0},
      {{"pm", "0", "0"}, {device}, Join({Opening(), scan}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + std::to_string(c.environment.size()));
    ExpectRun(c.args, c.environment, c.lines, c.exit_code);
  }
}

TEST_F(IdeTest, UnusableDeviceValueIsReportedAndLeftOut) {
  std::string why;
  ASSERT_TRUE(MakeDisk(ImagePath("blank.img"), 20160, {}, why)) << why;
  const std::string blank = ImagePath("blank.img").string();
  const std::string values[] = {
      ImagePath("missing.img").string(),
      blank + ",fast",
      blank + ",multiple=256",
      blank + ",err=XY",
      blank + ",chs=100/16",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    const RunResult result = RunIde({"PM"}, {{"ZANDREL_PM", value}});
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, ScreenText(Join({Opening(), {"Disk not found."}})));
    // One line that names the variable and the value.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_TRUE(!result.err.empty() && result.err.back() == '\n');
    EXPECT_NE(result.err.find("ZANDREL_PM"), std::string::npos);
    EXPECT_NE(result.err.find(value), std::string::npos);
  }
}

}  // namespace
}  // namespace zandrel::e2e
