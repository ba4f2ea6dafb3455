// Disks of 2^31 sectors and more: --from-lba presents the disk from an LBA on, and
// --json --whole-disk searches all of it in windows; the document counts every LBA from the
// disk's start. Sparse images; a search of a whole TiB of holes takes minutes, so the
// windows are tried on a small disk with a small window (a test-only size).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/little_endian.h"
#include "hw/ufs_superblock.h"
#include "tests/support/required.h"
#include "tests/support/run_zandrel.h"
#include "tests/support/test_disks.h"

namespace zandrel::e2e {
namespace {

class BigDiskTest : public ZandrelTest {};

constexpr std::uint64_t kTiB = 2147483648;  // sectors

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A UFS1 superblock of 2000 fragments of 2 KiB, or a UFS2 one (its magic, fs_sblockloc at
// 64 KiB, 2000 fragments in its 64-bit size).
std::vector<std::uint8_t> SuperblockOf(int ufs) {
  if (ufs == 1) {
    image::Superblock sb;
    sb.fs_size = 2000;
    sb.fs_bsize = 16384;
    sb.fs_fsize = 2048;
    sb.fs_sbsize = 2048;
    sb.fs_fsmnt = "/far";
    return Bytes(image::MakeSuperblock(sb));
  }
  std::vector<std::uint8_t> sb(ufs::kSuperblockBytes, 0);
  Store32(sb, ufs::fs_magic, ufs::kFs2Magic);
  Store32(sb, ufs::fs_bsize, 16384);
  Store32(sb, ufs::fs_fsize, 2048);
  Store32(sb, ufs::fs2_size, 2000);
  Store32(sb, ufs::fs_sblockloc, 65536);
  return sb;
}

// On 1, 2 and 4 TiB, a label past 2^31 (and past 2^32 where the disk has it) and a UFS1 and a
// UFS2 superblock after it: searched from a little before them, each is found once, at its
// LBA from the disk's start; the screen counts from --from-lba, as stderr says.
TEST_F(BigDiskTest, FromLbaFindsStructuresPast2To31AtTheirTrueLbas) {
  for (const std::uint64_t tib : {1, 2, 4}) {
    SCOPED_TRACE(std::to_string(tib) + " TiB");
    const std::uint64_t sectors = tib * kTiB;
    const std::uint64_t label = sectors - 400000;  // past 2^31, and past 2^32 on 4 TiB
    const std::uint64_t ufs1 = label + 1000;
    const std::uint64_t ufs2 = label + 5000;
    const std::filesystem::path path = ImagePath("big.img");
    std::string why;
    if (!MakeDisk(path, sectors,
                  {{label, LabelSector("FAR")}, {ufs1, SuperblockOf(1)}, {ufs2, SuperblockOf(2)}},
                  why)) {
      ZANDREL_SKIP_UNLESS_REQUIRED("the temporary folder cannot hold a sparse image: " << why);
    }
    const std::uint64_t from = label - 100000;
    const RunResult result =
        Run({"--json", "--from-lba", std::to_string(from), "1"}, {Disk1(path)});
    std::filesystem::remove(path);
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "zandrel: the disk is searched from LBA " + std::to_string(from) +
                              " on: the report's LBAs count from there, the document's from "
                              "the disk's start\nzandrel: LBA " + std::to_string(ufs2) +
                              ": a UFS2 superblock (the report lists UFS1 only)\n");
    EXPECT_EQ(Count(result.out, "\"label_sector\": " + std::to_string(label) + ","), 1u);
    EXPECT_EQ(Count(result.out, "\"label_sector\""), 1u);
    EXPECT_EQ(Count(result.out, "\"sector\": " + std::to_string(ufs1) + ","), 1u);
    EXPECT_EQ(Count(result.out, "\"sector\": " + std::to_string(ufs2) + ","), 1u);
    EXPECT_EQ(Count(result.out, "\"from_lba\": " + std::to_string(from)), 1u);
  }
}

// A disk of 300000 sectors in windows of 100000: the first window's geometry (99 cylinders of
// 16 x 63, 99792 sectors) is searched to LBA 96791, the next from 96791 on (its LBA 0) to
// 193582, the third from 193582 to 290373, the last is the disk's last 100000 (from 200000),
// which searches the third's from 200001 on again. Structures just before, on and after the
// first edge, near the second, within the last window's overlap with the third, and near the
// end: each is in the one document once, at its LBA, and each UFS2 one is told once.
TEST_F(BigDiskTest, WholeDiskWindowsFindEachStructureOnceAcrossTheirEdges) {
  const std::filesystem::path path = ImagePath("windows.img");
  const std::vector<std::uint64_t> labels = {96790, 96791, 96792, 193000, 296000};
  const std::vector<std::uint64_t> ufs1 = {96789, 96793, 193500};
  const std::vector<std::uint64_t> ufs2 = {96795, 196000, 250000};
  std::vector<Placement> placements;
  for (const std::uint64_t lba : labels) placements.push_back({lba, LabelSector("EDGE")});
  for (const std::uint64_t lba : ufs1) placements.push_back({lba + 40, SuperblockOf(1)});
  for (const std::uint64_t lba : ufs2) placements.push_back({lba + 80, SuperblockOf(2)});
  std::string why;
  ASSERT_TRUE(MakeDisk(path, 300000, placements, why)) << why;
  const RunResult result = Run({"--json", "--whole-disk", "1"},
                               {Disk1(path), {"ZANDREL_TEST_WINDOW_SECTORS", "100000"}});
  ASSERT_TRUE(result.ran) << testing::PrintToString(result);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err,
            "zandrel: LBA 96875: a UFS2 superblock (the report lists UFS1 only)\n"
            "zandrel: LBA 196080: a UFS2 superblock (the report lists UFS1 only)\n"
            "zandrel: LBA 250080: a UFS2 superblock (the report lists UFS1 only)\n");
  EXPECT_EQ(Count(result.out, "\"label_sector\""), labels.size());
  for (const std::uint64_t lba : labels) {
    EXPECT_EQ(Count(result.out, "\"label_sector\": " + std::to_string(lba) + ","), 1u) << lba;
  }
  for (const std::uint64_t lba : ufs1) {
    EXPECT_EQ(Count(result.out, "\"sector\": " + std::to_string(lba + 40) + ","), 1u) << lba;
  }
  for (const std::uint64_t lba : ufs2) {
    EXPECT_EQ(Count(result.out, "\"sector\": " + std::to_string(lba + 80) + ","), 1u) << lba;
  }
  EXPECT_EQ(Count(result.out, "\"searched\": {\n      \"first\": 1,\n      \"last\": 296791\n"), 1u);
  EXPECT_EQ(Count(result.out, "\"whole_disk\": true"), 1u);
}

// --whole-disk needs --json and the disk word alone; --from-lba needs a number.
TEST_F(BigDiskTest, WindowOptionsThatCannotBeUsedAreAWrongCommandLine) {
  const std::filesystem::path path = ImagePath("small.img");
  std::string why;
  ASSERT_TRUE(MakeDisk(path, 20160, {}, why)) << why;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--whole-disk", "1"}, "zandrel: --whole-disk gives its finds as one document: it needs --json\n"},
      {{"--json", "--whole-disk", "1", "0", "9"},
       "zandrel: --whole-disk takes the disk word alone (and -SUPER): no cylinders, no report file\n"},
      {{"--json", "--whole-disk", "--from-lba", "5", "1"},
       "zandrel: --whole-disk searches all of the disk: it takes no --from-lba\n"},
      {{"--from-lba", "x", "1"}, "zandrel: --from-lba needs an LBA, 0 to 2^53, not \"x\"\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = Run(c.args, {Disk1(path)});
    ASSERT_TRUE(result.ran);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

}  // namespace
}  // namespace zandrel::e2e
