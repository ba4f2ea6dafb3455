// Disklabel recognition and the label block's lines.
#include "search/disklabel.h"

#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "base/little_endian.h"
#include "hw/disklabel.h"
#include "search/text_listing.h"
#include "tests/support/disk_records.h"
#include "tests/support/scripted_machine.h"

namespace zandrel {
namespace {

using testing::ScriptedMachine;

struct Entry {
  std::uint32_t size, offset;
  std::uint8_t fstype;
};

std::array<std::uint8_t, 512> LabelSector(const char* type_name, std::initializer_list<std::pair<int, Entry>> entries) {
  std::array<std::uint8_t, 512> s{};
  Store32(s, disklabel::d_magic, disklabel::kDiskMagic);
  std::memcpy(s.data() + disklabel::d_typename, type_name,
              std::min<std::size_t>(disklabel::kTextBytes, std::strlen(type_name)));
  for (const auto& [n, e] : entries) {
    const std::size_t at = disklabel::Partition(static_cast<std::size_t>(n - 1));
    Store32(s, at + disklabel::p_size, e.size);
    Store32(s, at + disklabel::p_offset, e.offset);
    s[at + disklabel::p_fstype] = e.fstype;
  }
  return s;
}

struct LabelFixture : ::testing::Test {
  ScriptedMachine machine;
  Report report;
  const DiskRecord disk = testing::BiosDisk(130, 16, 63).WithExtensions();
  std::int32_t labels = 0;
  void SetUp() override { report.machine = &machine; }
  std::string List(const std::array<std::uint8_t, 512>& sector, std::int32_t lba) {
    machine.console.clear();
    TextListing text(report, disk);
    CheckDisklabel(sector, lba, text, labels);
    return machine.console;
  }
};

TEST_F(LabelFixture, ListsTheLabelLineAndUsedEntries) {
  const auto sector = LabelSector("ZANDREL SAMPLE", {{1, {40960, 63, 7}},
                                                     {2, {16384, 41023, 1}},
                                                     {3, {131009, 63, 0}},
                                                     {5, {73665, 57407, 7}}});
  EXPECT_EQ(List(sector, 64),
            "ZANDREL SAMPL       63                            0   1  1\n"
            "1 07 BSDFFS         63        0    40960    20    0   1  1   40  11 10  \n"
            "2 01 SWAP        41023    40960    16384     8   40  11 11   56  15 14  \n"
            "3 00 UNUSED         63        0   131009    63    0   1  1  130   0 32  \n"
            "5 07 BSDFFS      57407    57344    73665    35   56  15 15  130   0 32  \n"
            "\n");
  EXPECT_EQ(labels, 1);
}

TEST_F(LabelFixture, TypeNamesIdsAndOffsetsFromTheLabelSector) {
  const auto sector = LabelSector("ABCDEFGHIJKLMNOP", {{3, {2048, 100, 8}},
                                                       {4, {2047, 100, 200}},
                                                       {6, {10, 100, 15}},
                                                       {7, {10, 100, 9}}});
  EXPECT_EQ(List(sector, 64),
            "ABCDEFGHIJKLM       63                            0   1  1\n"
            "3 08               100       37     2048     1    0   1 38    2   2  6  \n"
            "4 C8               100       37     2047     0    0   1 38    2   2  5  \n"
            "6 0F HFS           100       37       10     0    0   1 38    0   1 47  \n"
            "7 09 BSDLFS        100       37       10     0    0   1 38    0   1 47  \n"
            "\n");
}

TEST_F(LabelFixture, AnEmptyLabelAndNonsenseValues) {
  std::array<std::uint8_t, 512> empty = LabelSector("", {});
  empty[9] = '\t';
  EXPECT_EQ(List(empty, 1000),
            "                   999                            0  15 55\n"
            "\n");
  // p_size of 2^31 and more reads negative; ten digits do not fit a column of nine; the
  // end sector wraps to -2.
  const auto nonsense = LabelSector("X", {{8, {0x80000000u, 0x7FFFFFFFu, 255}}});
  EXPECT_EQ(List(nonsense, 64),
            "X                   63                            0   1  1\n"
            "8 FF               ---      ---      ---   ---  ---   2  2    0   0 -1  \n"
            "\n");
}

TEST_F(LabelFixture, OnlyTheLittleEndianMagicAtTheStartCounts) {
  std::array<std::uint8_t, 512> sector{};
  const std::uint8_t big_endian[] = {0x82, 0x56, 0x45, 0x57};
  std::memcpy(sector.data(), big_endian, 4);
  EXPECT_EQ(List(sector, 64), "");
  sector.fill(0);
  Store32(sector, 4, disklabel::kDiskMagic);
  EXPECT_EQ(List(sector, 64), "");
  EXPECT_EQ(labels, 0);
}

TEST(FsTypeName, KnownAndUnnamedCodes) {
  EXPECT_EQ(FsTypeName(0), "UNUSED");
  EXPECT_EQ(FsTypeName(7), "BSDFFS");
  EXPECT_EQ(FsTypeName(8), "");
  EXPECT_EQ(FsTypeName(12), "ISO9660");
  EXPECT_EQ(FsTypeName(15), "HFS");
  EXPECT_EQ(FsTypeName(16), "");
  EXPECT_EQ(FsTypeName(255), "");
}

}  // namespace
}  // namespace zandrel
