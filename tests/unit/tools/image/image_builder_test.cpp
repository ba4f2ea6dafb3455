// Tests of the disk image builder and the zandrel-image command; expected bytes follow SAMPLE.md.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "tools/image/disk_image_builder.h"

namespace zandrel::image {
namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  return std::vector<std::uint8_t>(values.begin(), values.end());
}

std::vector<std::uint8_t> Slice(std::span<const std::uint8_t> bytes, std::size_t offset,
                                std::size_t size) {
  return std::vector<std::uint8_t>(bytes.begin() + offset, bytes.begin() + offset + size);
}

bool AllZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// A fresh folder under the temporary directory for each test, removed afterwards.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zandrel-image-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  static std::vector<std::uint8_t> ReadSectors(const std::string& path, std::uint64_t lba,
                                               std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(lba * kSectorSize));
    std::vector<std::uint8_t> bytes(count * kSectorSize);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) bytes.clear();
    return bytes;
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }

  std::filesystem::path dir_;
};

// --- Geometry and MBR ---------------------------------------------------------------------

TEST(BiosGeometryTest, FollowsTheLbaTranslationAndTheScanEndGuard) {
  struct Case {
    std::uint64_t sectors;
    std::uint32_t cylinders, heads;
    std::uint64_t first_unscanned;
  };
  const Case cases[] = {
      {2048, 2, 16, 0},                 // 1 MiB: 2016 whole-cylinder sectors, less than the guard
      {131072, 130, 16, 128040},        // 130 x 1008 - 3000
      {17407 * 63, 1024, 16, 1092696},  // q div 1024 still 16; the scan counts 1087
      {17408 * 63, 544, 32, 1093704},   // 17 -> 32 heads
      {2097152, 1024, 32, 2093640},     // cylinders capped, the scan still counts 1040
      {8388608, 522, 255, 8382930},
      {63ull * 255 * 1024 + 1, 1024, 255, 63ull * 255 * 1024 - 3000},
  };
  for (const Case& c : cases) {
    const ChsGeometry geometry = BiosGeometryFor(c.sectors);
    EXPECT_EQ(geometry.cylinders, c.cylinders) << c.sectors;
    EXPECT_EQ(geometry.heads, c.heads) << c.sectors;
    EXPECT_EQ(geometry.sectors, 63u) << c.sectors;
    EXPECT_EQ(FirstUnscannedLba(c.sectors), c.first_unscanned) << c.sectors;
  }
}

// With the disk's first sector, the geometry the emulated BIOS gives it from its partition
// table: the sample's own MBRs, and one where LARGE and the LBA translation part ways.
TEST(BiosGeometryTest, FollowsThePartitionTableOfTheFirstSector) {
  struct Case {
    std::uint64_t sectors;
    std::uint32_t cylinders, heads;
    std::uint64_t first_unscanned;
  };
  const Case cases[] = {
      {131072, 130, 16, 128040},     // the 64 MiB sample's entry ends at head 0: no guess
      {2097152, 520, 64, 2093640},   // 1023/254/63: LARGE, 2080/16 -> 520/64
      {8388608, 522, 255, 8382930},  // ends at head 42: more than 131072 tracks, LBA
      // LARGE 1063/16 -> 531/32 where LBA keeps 16 heads: the scan ends 1008 sectors sooner.
      {1072004, 531, 32, 1067496},
  };
  for (const Case& c : cases) {
    const MbrEntry slice{.boot = true, .type = 0xA5, .start_lba = 63,
                         .sectors = static_cast<std::uint32_t>(c.sectors - 63)};
    const Sector mbr = MakeMbr(std::span(&slice, 1), c.sectors);
    const ChsGeometry geometry = BiosGeometryFor(c.sectors, mbr);
    EXPECT_EQ(geometry.cylinders, c.cylinders) << c.sectors;
    EXPECT_EQ(geometry.heads, c.heads) << c.sectors;
    EXPECT_EQ(geometry.sectors, 63u) << c.sectors;
    EXPECT_EQ(FirstUnscannedLba(c.sectors, mbr), c.first_unscanned) << c.sectors;
  }
}

TEST(MbrTest, ChsBytesCarryTheHighCylinderBitsAndCap) {
  const ChsGeometry small{.cylinders = 130, .heads = 16, .sectors = 63};
  const ChsGeometry large{.cylinders = 1024, .heads = 255, .sectors = 63};
  struct Case {
    std::uint32_t lba;
    ChsGeometry geometry;
    std::array<std::uint8_t, 3> chs;  // head, sector | cylinder bits 8-9, cylinder bits 0-7
  };
  const Case cases[] = {
      {0, small, {0x00, 0x01, 0x00}},
      {63, small, {0x01, 0x01, 0x00}},
      {131071, small, {0x00, 0x20, 0x82}},            // 130/0/32
      {256 * 1008 + 62, small, {0x00, 0x7F, 0x00}},   // 256/0/63
      {1024 * 16065 - 1, large, {0xFE, 0xFF, 0xFF}},  // 1023/254/63 exactly
      {1024 * 16065, large, {0xFE, 0xFF, 0xFF}},      // beyond: the cap
  };
  for (const Case& c : cases) EXPECT_EQ(MbrChs(c.lba, c.geometry), c.chs) << c.lba;
}

TEST(MbrTest, EntriesAndSignatureSitAtTheirOffsets) {
  const MbrEntry entries[] = {{.boot = true, .type = 0xA5, .start_lba = 63, .sectors = 131009},
                              {.boot = false, .type = 0x0C, .start_lba = 1008, .sectors = 2016}};
  const Sector mbr = MakeMbr(entries, 131072);
  EXPECT_TRUE(AllZero(std::span(mbr).first(446)));
  EXPECT_EQ(Slice(mbr, 446, 16), Bytes({0x80, 0x01, 0x01, 0x00, 0xA5, 0x00, 0x20, 0x82, 0x3F, 0x00,
                                        0x00, 0x00, 0xC1, 0xFF, 0x01, 0x00}));
  // 1008 is 1/0/1; its last sector 3023 is 2/15/63.
  EXPECT_EQ(Slice(mbr, 462, 16), Bytes({0x00, 0x00, 0x01, 0x01, 0x0C, 0x0F, 0x3F, 0x02, 0xF0, 0x03,
                                        0x00, 0x00, 0xE0, 0x07, 0x00, 0x00}));
  EXPECT_TRUE(AllZero(std::span(mbr).subspan(478, 32)));
  EXPECT_EQ(mbr[510], 0x55);
  EXPECT_EQ(mbr[511], 0xAA);
}

// --- Disklabel ----------------------------------------------------------------------------

std::uint16_t XorWords(std::span<const std::uint8_t> bytes) {
  std::uint16_t sum = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 2) sum ^= Load16(bytes, at);
  return sum;
}

Disklabel DistinctLabel() {
  Disklabel label;
  label.d_type = 0x0102;
  label.d_subtype = 0x0304;
  label.d_typename = "ABCDEFGHIJKLMNOPQRS";  // 19 characters: cut to 16
  label.d_packname = "PACK";
  label.d_secsize = 0x11111111;
  label.d_nsectors = 0x22222222;
  label.d_ntracks = 0x33333333;
  label.d_ncylinders = 0x44444444;
  label.d_secpercyl = 0x55555555;
  label.d_secperunit = 0x66666666;
  label.d_npartitions = 8;
  label.d_bbsize = 0x77777777;
  label.d_sbsize = 0x88888888;
  for (std::size_t i = 0; i < disklabel::kPartitions; ++i) {
    const auto n = static_cast<std::uint8_t>(i + 1);
    label.partitions[i] = {.p_size = 0xA0000000u + n,
                           .p_offset = 0xB0000000u + n,
                           .p_fsize = 0xC0000000u + n,
                           .p_fstype = static_cast<std::uint8_t>(0xD0 + n),
                           .p_frag = static_cast<std::uint8_t>(0xE0 + n),
                           .p_cpg = static_cast<std::uint16_t>(0xF000 + n)};
  }
  return label;
}

TEST(DisklabelTest, FieldsSitAtTheirOffsets) {
  const Sector sector = MakeDisklabelSector(DistinctLabel());
  EXPECT_EQ(Slice(sector, 0, 4), Bytes({0x57, 0x45, 0x56, 0x82}));
  EXPECT_EQ(Load32(sector, 132), disklabel::kDiskMagic);
  EXPECT_EQ(Load16(sector, 4), 0x0102);
  EXPECT_EQ(Load16(sector, 6), 0x0304);
  EXPECT_EQ(std::string(sector.begin() + 8, sector.begin() + 24), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(Slice(sector, 24, 16), Bytes({'P', 'A', 'C', 'K', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const std::pair<std::size_t, std::uint32_t> words[] = {
      {40, 0x11111111}, {44, 0x22222222}, {48, 0x33333333},  {52, 0x44444444},
      {56, 0x55555555}, {60, 0x66666666}, {140, 0x77777777}, {144, 0x88888888}};
  for (const auto& [offset, value] : words) EXPECT_EQ(Load32(sector, offset), value) << offset;
  EXPECT_TRUE(AllZero(std::span(sector).subspan(64, 68)));  // 64-131: fields left at zero
  EXPECT_EQ(Load16(sector, 138), 8);
  // Entry 3 at 148 + 32.
  EXPECT_EQ(Slice(sector, 180, 16), Bytes({0x03, 0x00, 0x00, 0xA0, 0x03, 0x00, 0x00, 0xB0, 0x03,
                                           0x00, 0x00, 0xC0, 0xD3, 0xE3, 0x03, 0xF0}));
  EXPECT_EQ(Load32(sector, 148 + 7 * 16), 0xA0000008u);
  EXPECT_TRUE(AllZero(std::span(sector).subspan(disklabel::kLabelBytes)));
}

TEST(DisklabelTest, ChecksumCoversTheHeaderAndTheCountedEntries) {
  for (const std::uint16_t npartitions : {8, 3, 0}) {
    Disklabel label = DistinctLabel();
    label.d_npartitions = npartitions;
    const Sector sector = MakeDisklabelSector(label);
    const std::size_t covered = 148 + 16 * npartitions;
    EXPECT_EQ(XorWords(std::span(sector).first(covered)), 0) << npartitions;
    EXPECT_NE(Load16(sector, 136), 0) << npartitions;
    // Entries past d_npartitions are still written.
    EXPECT_EQ(Load32(sector, 148 + 7 * 16), 0xA0000008u);
  }
}

TEST(DisklabelTest, RawSectorHoldsTheMagicAndTheGivenBytes) {
  std::vector<std::uint8_t> nonsense(600);
  for (std::size_t i = 0; i < nonsense.size(); ++i)
    nonsense[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const Sector full = MakeRawLabelSector(nonsense);
  EXPECT_EQ(Load32(full, 0), disklabel::kDiskMagic);
  EXPECT_EQ(Slice(full, 4, 508), Slice(nonsense, 0, 508));

  const Sector shorter = MakeRawLabelSector(Bytes({0xFF, 0xEE}));
  EXPECT_EQ(Slice(shorter, 0, 6), Bytes({0x57, 0x45, 0x56, 0x82, 0xFF, 0xEE}));
  EXPECT_TRUE(AllZero(std::span(shorter).subspan(6)));
}

// --- Superblock ---------------------------------------------------------------------------

TEST(SuperblockTest, FieldsSitAtTheUfs1Offsets) {
  Superblock sb;
  sb.fs_sblkno = 101;
  sb.fs_cblkno = 102;
  sb.fs_iblkno = 103;
  sb.fs_dblkno = 104;
  sb.fs_time = -5;
  sb.fs_size = 106;
  sb.fs_dsize = 107;
  sb.fs_ncg = 108;
  sb.fs_bsize = 109;
  sb.fs_fsize = 110;
  sb.fs_frag = 111;
  sb.fs_fpg = 112;
  sb.fs_sbsize = 113;
  sb.fs_fsmnt = "/mnt";
  const SuperblockBytes bytes = MakeSuperblock(sb);
  const std::pair<std::size_t, std::uint32_t> fields[] = {
      {8, 101},  {12, 102}, {16, 103}, {20, 104}, {32, 0xFFFFFFFBu}, {36, 106}, {40, 107},
      {44, 108}, {48, 109}, {52, 110}, {56, 111}, {188, 112},        {104, 113}};
  for (const auto& [offset, value] : fields) EXPECT_EQ(Load32(bytes, offset), value) << offset;
  EXPECT_EQ(Slice(bytes, 212, 5), Bytes({'/', 'm', 'n', 't', 0}));
  // The magic is byte 348 of the third sector, where a reader first sees it.
  EXPECT_EQ(Slice(bytes, 1024 + 348, 4), Bytes({0x54, 0x19, 0x01, 0x00}));

  std::size_t nonzero = 0;
  for (const std::uint8_t b : bytes) nonzero += (b != 0);
  EXPECT_EQ(nonzero,
            12 + 4 + 4 + 3);  // a byte per small field, -5's four, "/mnt", the magic's three
}

TEST(SuperblockTest, MountPointMagicAndExtraFields) {
  Superblock sb;
  sb.fs_fsmnt = std::string(600, 'M');
  sb.magic = 0x54190100;  // stored the wrong way round
  sb.fs_size = 7;
  sb.extra = {{36, 0xCAFEF00D}, {1532, 0x01020304}, {1533, 0xFFFFFFFF}};
  const SuperblockBytes bytes = MakeSuperblock(sb);
  EXPECT_EQ(std::count(bytes.begin() + 212, bytes.begin() + 724, 'M'), 512);
  EXPECT_EQ(bytes[724], 0);
  EXPECT_EQ(Slice(bytes, 1372, 4), Bytes({0x00, 0x01, 0x19, 0x54}));
  EXPECT_EQ(Load32(bytes, 36), 0xCAFEF00Du);    // extra entries overwrite named fields
  EXPECT_EQ(Load32(bytes, 1532), 0x01020304u);  // the last one that fits; 1533 is skipped
}

TEST(UfsLayoutTest, SuperblockPositionsAndSizes) {
  struct Case {
    std::uint64_t offset, sectors;
    std::int32_t bsize, fsize, fpg;
    std::int32_t fs_size, ncg, sblkno;
    std::vector<std::uint64_t> backups;
  };
  const Case cases[] = {
      // The sample's a: 8192 fragments in 4 groups, copies at (2048 cg + 8) x 4 sectors.
      {63, 32768, 16384, 2048, 2048, 8192, 4, 8, {95, 8287, 16479, 24671}},
      // 1024-byte fragments: fs_sblkno 16 (= 32 sectors), a partial last group of 3616.
      {1000, 40000, 8192, 1024, 8192, 20000, 3, 16, {1032, 17416, 33800}},
      // 4096-byte fragments: 16384 / 4096 = 4, rounded up to a block of 8.
      {0, 80000, 32768, 4096, 4096, 10000, 3, 8, {64, 32832, 65600}},
      // A last group of 10 fragments cannot hold its inodes: left out.
      {0, 4 * 2058, 16384, 2048, 2048, 2048, 1, 8, {32}},
  };
  for (const Case& c : cases) {
    const UfsLayout layout = MakeUfsLayout(c.offset, c.sectors, c.bsize, c.fsize, c.fpg);
    ASSERT_TRUE(layout.valid) << c.offset;
    EXPECT_EQ(layout.primary_lba, c.offset + 16);
    EXPECT_EQ(layout.backups, c.backups);
    const Superblock& sb = layout.superblock;
    EXPECT_EQ(sb.fs_size, c.fs_size) << c.offset;
    EXPECT_EQ(sb.fs_ncg, c.ncg) << c.offset;
    EXPECT_EQ(sb.fs_sblkno, c.sblkno) << c.offset;
    EXPECT_EQ(sb.fs_bsize, c.bsize);
    EXPECT_EQ(sb.fs_fsize, c.fsize);
    EXPECT_EQ(sb.fs_frag, c.bsize / c.fsize);
    EXPECT_EQ(sb.fs_fpg, c.fpg);
    EXPECT_EQ(sb.fs_sbsize, 2048);
    EXPECT_LT(sb.fs_sblkno, sb.fs_cblkno);
    EXPECT_LT(sb.fs_cblkno, sb.fs_iblkno);
    EXPECT_LT(sb.fs_iblkno, sb.fs_dblkno);
    EXPECT_GT(sb.fs_dsize, 0);
    EXPECT_LT(sb.fs_dsize, sb.fs_size);
  }
}

TEST(UfsLayoutTest, RejectsParametersThatMakeNoFileSystem) {
  struct Case {
    std::uint64_t sectors;
    std::int32_t bsize, fsize, fpg;
  };
  const Case cases[] = {
      {32768, 16384, 1000, 2048},  // fragment not a power of two
      {32768, 16384, 256, 2048},   // fragment below a sector
      {32768, 2048, 4096, 2048},   // block smaller than a fragment
      {32768, 65536, 2048, 2048},  // 32 fragments per block
      {32768, 16384, 2048, 2044},  // group not whole blocks
      {32768, 16384, 2048, 0},
      {200, 16384, 2048, 2048},  // 50 fragments: less than group 0's own metadata
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(MakeUfsLayout(0, c.sectors, c.bsize, c.fsize, c.fpg).valid)
        << c.sectors << " " << c.bsize << " " << c.fsize << " " << c.fpg;
  }
}

// --- Image writer -------------------------------------------------------------------------

using ImageWriterTest = TempDir;

TEST_F(ImageWriterTest, CreatesSparseImagesAndNeverReplacesWithoutBeingTold) {
  const std::string path = Path("disk.img");
  ImageWriter writer;
  ASSERT_EQ(writer.Create(path, 100, {}), ImageError::kNone);
  EXPECT_EQ(writer.Sectors(), 100u);
  const Sector ones = [] {
    Sector s;
    s.fill(1);
    return s;
  }();
  EXPECT_EQ(writer.Write(99, ones), ImageError::kNone);
  writer.Close();
  const auto bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 100 * kSectorSize);
  EXPECT_TRUE(AllZero(std::span(bytes).first(99 * kSectorSize)));
  EXPECT_EQ(bytes.back(), 1);

  EXPECT_EQ(writer.Create(path, 10, {}), ImageError::kExists);
  EXPECT_EQ(ReadFile(path), bytes);

  ASSERT_EQ(writer.Create(path, 10, {.overwrite = true}), ImageError::kNone);
  writer.Close();
  const auto replaced = ReadFile(path);
  EXPECT_EQ(replaced.size(), 10 * kSectorSize);
  EXPECT_TRUE(AllZero(replaced));
}

TEST_F(ImageWriterTest, RefusesAnythingButARegularFile) {
  const std::string target = Path("target.img");
  WriteFile(target, "keep");
  const std::string folder = Path("folder");
  const std::string link = Path("link.img");
  const std::string fifo = Path("fifo");
  std::filesystem::create_directory(folder);
  std::filesystem::create_symlink(target, link);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A character device stands in for the disks; no test goes near a block device.
  for (const std::string& path : {folder, link, fifo, std::string("/dev/null")}) {
    ImageWriter writer;
    EXPECT_EQ(writer.Create(path, 8, {.overwrite = true}), ImageError::kNotRegular) << path;
    EXPECT_EQ(writer.OpenExisting(path), ImageError::kNotRegular) << path;
    EXPECT_FALSE(writer.IsOpen());
  }
  EXPECT_EQ(ReadFile(target), Bytes({'k', 'e', 'e', 'p'}));
}

TEST_F(ImageWriterTest, WritesOnlyInsideTheImage) {
  const std::string path = Path("disk.img");
  WriteFile(path, std::string(4 * kSectorSize + 100, '\0'));  // a partial sector at the end
  ImageWriter writer;
  ASSERT_EQ(writer.OpenExisting(path), ImageError::kNone);
  EXPECT_EQ(writer.Sectors(), 4u);
  const std::vector<std::uint8_t> two_sectors(2 * kSectorSize, 0xAB);
  EXPECT_EQ(writer.Write(2, two_sectors), ImageError::kNone);
  EXPECT_EQ(writer.Write(3, two_sectors), ImageError::kOutOfRange);
  EXPECT_EQ(writer.Write(5, std::span(two_sectors).first(0)), ImageError::kOutOfRange);
  EXPECT_EQ(writer.Write(4, std::span(two_sectors).first(0)), ImageError::kNone);
  writer.Close();
  EXPECT_EQ(writer.Write(0, two_sectors), ImageError::kNotOpen);
  const auto bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 4 * kSectorSize + 100);
  EXPECT_TRUE(AllZero(std::span(bytes).first(2 * kSectorSize)));
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xAB), 2 * static_cast<long>(kSectorSize));
}

TEST_F(ImageWriterTest, RandomFillDependsOnlyOnTheSeed) {
  // 2049 sectors: more than one fill block, ending in a partial one.
  const auto make = [this](const std::string& name, std::uint64_t seed) {
    ImageWriter writer;
    EXPECT_EQ(writer.Create(Path(name), 2049, {.random_seed = seed}), ImageError::kNone);
    writer.Close();
    return ReadFile(Path(name));
  };
  const auto first = make("a.img", 42);
  ASSERT_EQ(first.size(), 2049 * kSectorSize);
  EXPECT_EQ(make("b.img", 42), first);
  EXPECT_NE(make("c.img", 43), first);
  const auto zeros = std::count(first.begin(), first.end(), 0);
  EXPECT_LT(zeros, static_cast<long>(first.size() / 128));  // about 1 in 256 expected
  EXPECT_FALSE(AllZero(std::span(first).last(kSectorSize)));
}

// --- The sample disk ----------------------------------------------------------------------

// Superblock LBAs of the 64 MiB sample, from SAMPLE.md.
constexpr std::uint64_t kPrimaryA = 79;
constexpr std::uint64_t kPrimaryE = 49231;
const std::vector<std::uint64_t> kBackupsA = {95, 8287, 16479, 24671};
const std::vector<std::uint64_t> kBackupsE = {49247, 57439, 65631,  73823,  82015,
                                              90207, 98399, 106591, 114783, 122975};

using SampleTest = TempDir;

TEST_F(SampleTest, MbrAndLabelHoldTheDocumentedValues) {
  const std::string path = Path("sample.img");
  ASSERT_EQ(WriteSampleImage(path, {}), ImageError::kNone);
  EXPECT_EQ(std::filesystem::file_size(path), 131072 * kSectorSize);

  const auto mbr = ReadSectors(path, 0, 1);
  EXPECT_EQ(Slice(mbr, 446, 16), Bytes({0x80, 0x01, 0x01, 0x00, 0xA5, 0x00, 0x20, 0x82, 0x3F, 0x00,
                                        0x00, 0x00, 0xC1, 0xFF, 0x01, 0x00}));
  EXPECT_TRUE(AllZero(std::span(mbr).subspan(462, 48)));
  EXPECT_EQ(Slice(mbr, 510, 2), Bytes({0x55, 0xAA}));

  const auto label = ReadSectors(path, 64, 1);
  EXPECT_EQ(Load32(label, 0), disklabel::kDiskMagic);
  EXPECT_EQ(Load32(label, 132), disklabel::kDiskMagic);
  EXPECT_EQ(Load16(label, 4), 5);
  EXPECT_EQ(Slice(label, 8, 16),
            Bytes({'Z', 'A', 'N', 'D', 'R', 'E', 'L', ' ', 'I', 'M', 'A', 'G', 'E', 0, 0, 0}));
  EXPECT_EQ(std::string(label.begin() + 24, label.begin() + 30), "SAMPLE");
  const std::pair<std::size_t, std::uint32_t> header[] = {
      {40, 512}, {44, 63}, {48, 16}, {52, 130}, {56, 1008}, {60, 131072}, {140, 8192}, {144, 0}};
  for (const auto& [offset, value] : header) EXPECT_EQ(Load32(label, offset), value) << offset;
  EXPECT_EQ(Load16(label, 136), 0x5F46);
  EXPECT_EQ(Load16(label, 138), 8);

  struct Entry {
    std::uint32_t size, offset, fsize;
    std::uint8_t fstype, frag;
  };
  const Entry entries[8] = {{32768, 63, 2048, 7, 8},
                            {16384, 32831, 0, 1, 0},
                            {131009, 63, 0, 0, 0},
                            {0, 0, 0, 0, 0},
                            {81857, 49215, 2048, 7, 8}};
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t at = 148 + 16 * i;
    EXPECT_EQ(Load32(label, at), entries[i].size) << i;
    EXPECT_EQ(Load32(label, at + 4), entries[i].offset) << i;
    EXPECT_EQ(Load32(label, at + 8), entries[i].fsize) << i;
    EXPECT_EQ(label[at + 12], entries[i].fstype) << i;
    EXPECT_EQ(label[at + 13], entries[i].frag) << i;
    EXPECT_EQ(Load16(label, at + 14), 0) << i;
  }
  EXPECT_TRUE(AllZero(std::span(label).subspan(disklabel::kLabelBytes)));
}

TEST_F(SampleTest, SuperblocksArePrimariesAndAlikeBackups) {
  const std::string path = Path("sample.img");
  ASSERT_EQ(WriteSampleImage(path, {}), ImageError::kNone);
  struct FileSystem {
    std::uint64_t primary;
    const std::vector<std::uint64_t>& backups;
    std::uint32_t fs_size, fs_ncg, fs_dsize;
    std::uint32_t write_time, newfs_time;
    std::string mount;
  };
  const FileSystem systems[] = {
      {kPrimaryA, kBackupsA, 8192, 4, 7991, 1791970200, 1791968400, "/"},
      {kPrimaryE, kBackupsE, 20464, 10, 19975, 1791971100, 1791968430, "/usr"},
  };
  for (const FileSystem& fs : systems) {
    const auto primary = ReadSectors(path, fs.primary, 3);
    const auto backup = ReadSectors(path, fs.backups.front(), 3);
    ASSERT_EQ(primary.size(), ufs::kSuperblockBytes);
    const std::pair<std::size_t, std::uint32_t> fields[] = {
        {8, 8},           {12, 16},          {16, 24},        {20, 56},    {28, 0xFFFFFFFF},
        {36, fs.fs_size}, {40, fs.fs_dsize}, {44, fs.fs_ncg}, {48, 16384}, {52, 2048},
        {56, 8},          {104, 2048},       {184, 512},      {188, 2048}, {1372, 0x11954}};
    for (const auto& [offset, value] : fields) {
      EXPECT_EQ(Load32(primary, offset), value) << fs.primary << " @" << offset;
      EXPECT_EQ(Load32(backup, offset), value) << fs.backups.front() << " @" << offset;
    }
    EXPECT_EQ(Load32(primary, 32), fs.write_time);
    EXPECT_EQ(Load32(backup, 32), fs.newfs_time);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&primary[212])), fs.mount);
    EXPECT_TRUE(AllZero(std::span(backup).subspan(212, 512)));
    // Apart from time and mount point, the primary is the backup.
    auto masked = primary;
    std::copy_n(backup.begin() + 32, 4, masked.begin() + 32);
    std::fill_n(masked.begin() + 212, 512, 0);
    EXPECT_EQ(masked, backup);
    for (const std::uint64_t lba : fs.backups) EXPECT_EQ(ReadSectors(path, lba, 3), backup) << lba;
  }
  EXPECT_LT(kBackupsE.back() + 2, FirstUnscannedLba(131072));
}

TEST_F(SampleTest, NothingElseIsWrittenAndRandomFillKeepsTheStructures) {
  std::set<std::uint64_t> written = {0, 64};
  for (const auto* list : {&kBackupsA, &kBackupsE}) {
    for (const std::uint64_t lba : *list) written.insert({lba, lba + 1, lba + 2});
  }
  for (const std::uint64_t lba : {kPrimaryA, kPrimaryE}) written.insert({lba, lba + 1, lba + 2});
  ASSERT_EQ(written.size(), 50u);

  const std::string zero_path = Path("zero.img");
  const std::string random_path = Path("random.img");
  ASSERT_EQ(WriteSampleImage(zero_path, {}), ImageError::kNone);
  ASSERT_EQ(WriteSampleImage(random_path, {.random_seed = 7}), ImageError::kNone);
  const auto zero = ReadFile(zero_path);
  const auto random = ReadFile(random_path);
  ASSERT_EQ(zero.size(), 131072 * kSectorSize);
  ASSERT_EQ(random.size(), zero.size());
  const Sector blank{};
  for (std::uint64_t lba = 0; lba < 131072; ++lba) {
    const std::uint8_t* z = zero.data() + lba * kSectorSize;
    const std::uint8_t* r = random.data() + lba * kSectorSize;
    if (written.contains(lba)) {
      ASSERT_EQ(std::memcmp(z, r, kSectorSize), 0) << lba;
    } else {
      ASSERT_EQ(std::memcmp(z, blank.data(), kSectorSize), 0) << lba;
      ASSERT_NE(std::memcmp(r, blank.data(), kSectorSize), 0) << lba;
    }
  }
}

TEST_F(SampleTest, LargerSamplesKeepTheShape) {
  struct Case {
    std::uint64_t sectors;
    std::uint32_t ntracks, e_offset, a_fs_size, e_fs_size;
    std::vector<std::uint64_t> backups_a;
    std::uint64_t e_primary, e_first, e_last;
  };
  const Case cases[] = {
      {2097152, 32, 786495, 131072, 327664, {95, 131167, 262239, 393311}, 786511, 786527, 1966175},
      {8388608,
       255,
       3145791,
       524288,
       1310704,
       {95, 524383, 1048671, 1572959},
       3145807,
       3145823,
       7864415},
  };
  for (const Case& c : cases) {
    const std::string path = Path("large.img");
    ASSERT_EQ(WriteSampleImage(path, {.total_sectors = c.sectors, .overwrite = true}),
              ImageError::kNone);
    EXPECT_EQ(std::filesystem::file_size(path), c.sectors * kSectorSize);
    const auto label = ReadSectors(path, 64, 1);
    EXPECT_EQ(Load32(label, 48), c.ntracks);
    EXPECT_EQ(Load32(label, 148 + 2 * 16), c.sectors - 63);  // c
    EXPECT_EQ(Load32(label, 148 + 4 * 16 + 4), c.e_offset);  // e
    EXPECT_EQ(Load32(label, 148 + 4 * 16), c.sectors - c.e_offset);
    EXPECT_EQ(Load32(ReadSectors(path, 79, 3), 36), c.a_fs_size);
    for (const std::uint64_t lba : c.backups_a)
      EXPECT_EQ(Load32(ReadSectors(path, lba, 3), 1372), ufs::kFsMagic) << lba;
    const auto e_primary = ReadSectors(path, c.e_primary, 3);
    EXPECT_EQ(Load32(e_primary, 36), c.e_fs_size);
    EXPECT_EQ(Load32(e_primary, 44), 10u);
    EXPECT_EQ(ReadSectors(path, c.e_first, 3), ReadSectors(path, c.e_last, 3));
    EXPECT_EQ(Load32(ReadSectors(path, c.e_last, 3), 1372), ufs::kFsMagic);
    EXPECT_LT(c.e_last + 2, FirstUnscannedLba(c.sectors));
  }
}

TEST_F(SampleTest, UnsupportedSizesWriteNothing) {
  EXPECT_FALSE(PlanSample(kSampleMinSectors - 1).valid);
  EXPECT_FALSE(PlanSample(kSampleMaxSectors + 1).valid);
  // The smallest sample gives up cylinder groups of e to stay inside the scanned range.
  const SampleLayout smallest = PlanSample(kSampleMinSectors);
  ASSERT_TRUE(smallest.valid);
  EXPECT_EQ(smallest.fs_e.superblock.fs_ncg, 7);
  EXPECT_LT(smallest.fs_e.backups.back() + 2, FirstUnscannedLba(kSampleMinSectors));

  EXPECT_EQ(WriteSampleImage(Path("small.img"), {.total_sectors = kSampleMinSectors - 1}),
            ImageError::kBadLayout);
  EXPECT_FALSE(std::filesystem::exists(Path("small.img")));
}

// --- The command --------------------------------------------------------------------------

using ToolTest = TempDir;

int RunTool(const std::string& arguments) {
  const std::string command =
      std::string(ZANDREL_IMAGE_TOOL) + " " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ToolTest, WrongCommandLinesExitTwo) {
  const std::string img = Path("x.img");
  const std::string cases[] = {
      "",
      "format " + img,
      "sample",
      "sample " + img + " --size 3X",
      "sample " + img + " --sectors 100",  // below the smallest sample
      "sample " + img + " --sectors 131072 --size 64M",
      "blank " + img,
      "blank " + img + " 12abc",
      "label " + img + " 64 --part 9:1:2:7",
      "label " + img + " 64 --part 1:1:2",
      "super " + img + " 16 --size 1 --bsize 8192",  // --sbsize missing
      "super " + img + " 16 --size 1 --bsize 8192 --sbsize 2048 --time",
  };
  for (const std::string& arguments : cases) EXPECT_EQ(RunTool(arguments), 2) << arguments;
  EXPECT_FALSE(std::filesystem::exists(img));
}

TEST_F(ToolTest, WritesLabelsAndSuperblocksIntoAnExistingImage) {
  const std::string img = Path("disk.img");
  EXPECT_EQ(RunTool("label " + img + " 1"), 1);  // no image yet
  ASSERT_EQ(RunTool("blank " + img + " 2048"), 0);
  EXPECT_EQ(RunTool("blank " + img + " 2048"), 1);
  ASSERT_EQ(RunTool("label " + img + " 64 --typename TEST --part 3:2000:63:7 --part b:-1:0x10:200"),
            0);
  ASSERT_EQ(
      RunTool("super " + img + " 100 --size 1000 --bsize 8192 --sbsize 2048 --time 0 --mount /x"),
      0);
  EXPECT_EQ(RunTool("super " + img + " 2046 --size 1 --bsize 1 --sbsize 1"),
            1);  // runs past the end
  EXPECT_EQ(std::filesystem::file_size(img), 2048 * kSectorSize);

  const auto label = ReadSectors(img, 64, 1);
  EXPECT_EQ(Load32(label, 0), disklabel::kDiskMagic);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&label[8])), "TEST");
  EXPECT_EQ(Load32(label, 148 + 32), 2000u);
  EXPECT_EQ(Load32(label, 148 + 32 + 4), 63u);
  EXPECT_EQ(label[148 + 32 + 12], 7);
  EXPECT_EQ(Load32(label, 148 + 16), 0xFFFFFFFFu);
  EXPECT_EQ(Load32(label, 148 + 16 + 4), 0x10u);
  EXPECT_EQ(label[148 + 16 + 12], 200);
  EXPECT_EQ(Load32(label, 48), 16u);  // heads of the 1 MiB image's geometry
  EXPECT_EQ(Load32(label, 60), 2048u);
  EXPECT_EQ(XorWords(std::span(label).first(disklabel::kLabelBytes)), 0);

  const auto sb = ReadSectors(img, 100, 3);
  EXPECT_EQ(Load32(sb, 36), 1000u);
  EXPECT_EQ(Load32(sb, 48), 8192u);
  EXPECT_EQ(Load32(sb, 104), 2048u);
  EXPECT_EQ(Load32(sb, 32), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sb[212])), "/x");
  EXPECT_EQ(Load32(sb, 1372), ufs::kFsMagic);
  EXPECT_TRUE(AllZero(ReadSectors(img, 2046, 2)));
}

TEST_F(ToolTest, SampleRefusesAnExistingFileUnlessForced) {
  const std::string img = Path("sample.img");
  WriteFile(img, "old");
  EXPECT_EQ(RunTool("sample " + img + " --size 32M"), 1);
  EXPECT_EQ(ReadFile(img), Bytes({'o', 'l', 'd'}));
  ASSERT_EQ(RunTool("sample " + img + " --size 32M --random 5 --force"), 0);
  EXPECT_EQ(std::filesystem::file_size(img), 65536 * kSectorSize);
  EXPECT_EQ(Load32(ReadSectors(img, 64, 1), 0), disklabel::kDiskMagic);
}

}  // namespace
}  // namespace zandrel::image
