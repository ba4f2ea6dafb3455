// The BIOS hard disks: set-up from the environment and the host, and the INT 13h answers.
#include "machine/emulated/bios/bios_disks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sector_images.h"

namespace zandrel {
namespace {

constexpr std::uint8_t kUntouched = 0xEE;  // what a buffer holds before a call

std::uint64_t Get(const std::uint8_t* bytes, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Whether `buffer` holds sectors first .. first + count - 1 and nothing else was written.
::testing::AssertionResult Holds(const std::vector<std::uint8_t>& buffer, std::uint64_t first,
                                 std::size_t count) {
  for (std::size_t i = 0; i < buffer.size() / kSectorSize; ++i) {
    std::vector<std::uint8_t> want(kSectorSize, kUntouched);
    if (i < count) want = SectorBytes(first + i);
    if (!std::equal(want.begin(), want.end(), buffer.begin() + i * kSectorSize)) {
      return ::testing::AssertionFailure() << "buffer sector " << i << " is wrong";
    }
  }
  return ::testing::AssertionSuccess();
}

class BiosDisksTest : public ImageFolderTest {
 protected:
  void SetUp() override {
    ImageFolderTest::SetUp();
    // No test reaches the host's own disks: the host folders are empty fakes.
    host_ = {folder_ + "/sys_block", folder_ + "/dev"};
    std::filesystem::create_directory(host_.sys_block);
    std::filesystem::create_directory(host_.dev);
  }

  // The disks that `variables` set up; what they report goes to errors_.
  std::unique_ptr<BiosDisks> Disks(const std::map<std::string, std::string>& variables) {
    const EnvironmentLookup lookup = [variables](const std::string& name) {
      const auto found = variables.find(name);
      return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    return std::make_unique<BiosDisks>(ReadBiosDiskVariables(lookup), errors_, host_);
  }

  Registers Call(BiosDisks& disks, Registers regs) {
    disks.Interrupt13(regs, memory_);
    return regs;
  }
  static Registers Ask(std::uint16_t ax, std::uint8_t drive = 0x80) {
    Registers regs;
    regs.ax = ax;
    regs.dx = drive;
    return regs;
  }

  // AH=48h into a buffer of `mapped` bytes whose size word is `size`.
  Registers ExtendedParameters(BiosDisks& disks, std::vector<std::uint8_t>& edd,
                               std::uint16_t size, std::uint8_t drive = 0x80) {
    edd[0] = static_cast<std::uint8_t>(size);
    edd[1] = static_cast<std::uint8_t>(size >> 8);
    Registers regs = Ask(0x4800, drive);
    const FarPointer at = memory_.Map(edd);
    regs.ds = at.segment;
    regs.si = at.offset;
    return Call(disks, regs);
  }

  // AH=42h of `count` sectors from `lba` into `buffer`; `packet` is the packet afterwards.
  Registers ExtendedRead(BiosDisks& disks, std::uint64_t lba, std::uint16_t count,
                         std::vector<std::uint8_t>& buffer) {
    std::fill(buffer.begin(), buffer.end(), kUntouched);
    const FarPointer to = memory_.Map(buffer);
    packet_ = {16, 0, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
               static_cast<std::uint8_t>(to.offset), static_cast<std::uint8_t>(to.offset >> 8),
               static_cast<std::uint8_t>(to.segment), static_cast<std::uint8_t>(to.segment >> 8)};
    for (int i = 0; i < 8; ++i) packet_[8 + i] = static_cast<std::uint8_t>(lba >> (8 * i));
    Registers regs = Ask(0x4200);
    const FarPointer at = memory_.Map(packet_);
    regs.ds = at.segment;
    regs.si = at.offset;
    return Call(disks, regs);
  }

  // AH=02h of AL sectors at cylinder, head, sector into `buffer`.
  Registers ChsRead(BiosDisks& disks, std::uint32_t cylinder, std::uint8_t head,
                    std::uint8_t sector, std::uint8_t count, std::vector<std::uint8_t>& buffer) {
    std::fill(buffer.begin(), buffer.end(), kUntouched);
    Registers regs = Ask(static_cast<std::uint16_t>(0x0200 | count));
    regs.set_ch(static_cast<std::uint8_t>(cylinder));
    regs.set_cl(static_cast<std::uint8_t>(((cylinder >> 8) << 6) | sector));
    regs.set_dh(head);
    const FarPointer at = memory_.Map(buffer);
    regs.es = at.segment;
    regs.bx = at.offset;
    return Call(disks, regs);
  }

  int ErrorLines() const {
    const std::string text = errors_.str();
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  BiosDisks::HostFolders host_;
  std::ostringstream errors_;
  MemoryMap memory_;
  std::array<std::uint8_t, 16> packet_{};
};

// AH=08h, 41h and 48h for disks of many sizes. Expected values worked out by hand from
// the LBA translation rules: q = N div 63, heads from q div 1024, C = LC - 1.
TEST_F(BiosDisksTest, ReportsTheGeometryOfEachDiskSize) {
  struct Case {
    const char* label;
    std::uint64_t sectors;      // N
    std::uint16_t cx;           // AH=08h CX
    std::uint8_t dh;            // AH=08h DH
    std::uint32_t cylinders;    // AH=48h physical cylinders
    std::uint16_t flags;        // AH=48h information flags
  };
  const Case cases[] = {
      {"1 MiB", 2048, 0x003F, 15, 2, 2},                        // LC 2, C 1
      {"64 MiB", 131072, 0x803F, 15, 130, 2},                   // LC 130
      {"504 MiB, q div 1024 = 16", 1032192, 0xFEFF, 15, 1024, 2},  // LH 16, LC 1024
      {"535 MiB, q div 1024 = 17", 1096704, 0x1EBF, 31, 1088, 2},  // LH 32, LC 544
      {"700 MB", 1367188, 0xA4BF, 31, 1356, 2},                 // LH 32, LC 678
      {"1.5 GB", 2929688, 0xD4BF, 63, 2906, 2},                 // LH 64, LC 726
      {"3 GB", 5859375, 0xD4BF, 127, 5812, 2},                  // LH 128, LC 726
      {"6 GB", 11718750, 0xD7BF, 254, 11625, 2},                // LH 255, LC 729
      {"9 GB", 17578125, 0xFEFF, 254, 16383, 0},                // beyond 63 x 255 x 1024
      {"16383 x 16 x 63", 16514064, 0xFEFF, 254, 16383, 2},
      {"16383 x 16 x 63 + 1", 16514065, 0xFEFF, 254, 16383, 0},
      {"40 GB", 78125000, 0xFEFF, 254, 16383, 0},
      {"2^31 + 1 sectors", 2147483649, 0xFEFF, 254, 16383, 0},
      {"2^32 + 5 sectors", 4294967301, 0xFEFF, 254, 16383, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Sizes given in bytes: the last sector of 700 MB and of 1.5 GB is half of one, which
    // counts.
    const std::uint64_t short_by = c.sectors == 1367188 || c.sectors == 2929688 ? 256 : 0;
    const std::string path = MakeImage("disk.img", c.sectors * kSectorSize - short_by);
    std::unique_ptr<BiosDisks> disks = Disks({{"ZANDREL_DISK1", path}});
    ASSERT_EQ(disks->Count(), 1) << errors_.str();

    const Registers parameters = Call(*disks, Ask(0x0800));
    EXPECT_FALSE(parameters.carry());
    EXPECT_EQ(parameters.ah(), 0);
    EXPECT_EQ(parameters.cx, c.cx);
    EXPECT_EQ(parameters.dh(), c.dh);
    EXPECT_EQ(parameters.dl(), 1);

    Registers check = Ask(0x4100);
    check.bx = 0x55AA;
    check = Call(*disks, check);
    EXPECT_FALSE(check.carry());
    EXPECT_EQ(check.ah(), 0x30);
    EXPECT_EQ(check.bx, 0xAA55);
    EXPECT_EQ(check.cx, 0x0007);

    std::vector<std::uint8_t> edd(30, 0);
    const Registers extended = ExtendedParameters(*disks, edd, 30);
    EXPECT_FALSE(extended.carry());
    EXPECT_EQ(extended.ah(), 0);
    EXPECT_EQ(Get(&edd[0], 2), 30u);
    EXPECT_EQ(Get(&edd[2], 2), c.flags);
    EXPECT_EQ(Get(&edd[4], 4), c.cylinders);
    EXPECT_EQ(Get(&edd[8], 4), 16u);
    EXPECT_EQ(Get(&edd[12], 4), 63u);
    EXPECT_EQ(Get(&edd[16], 8), c.sectors);
    EXPECT_EQ(Get(&edd[24], 2), 512u);
    EXPECT_EQ(Get(&edd[26], 4), 0xFFFFFFFFu);
  }
}

// A partition table in sector 0 changes the geometry as QEMU and SeaBIOS do: AH=08h reports
// the logical geometry less its last cylinder, AH=48h the physical one, AH=02h maps through
// the logical one. Worked out by hand from the guess and the translations.
TEST_F(BiosDisksTest, ThePartitionTableGuidesTheGeometry) {
  struct Case {
    std::string label, options;
    std::uint64_t sectors;
    std::uint8_t end_head, end_sector;
    std::uint16_t cx;                           // AH=08h: last cylinder LC - 2, sectors
    std::uint8_t dh;                            // AH=08h: LH - 1
    std::uint32_t cylinders, heads, per_track;  // AH=48h
    std::uint16_t flags;                        // AH=48h: 2 while N <= 16383 x heads x per_track
    std::optional<std::uint64_t> lba_of_1_2_3;  // AH=02h of cylinder 1, head 2, sector 3
  };
  const Case cases[] = {
      // 78/8/32 untranslated: last cylinder 76.
      {"dos+bsd in 20160 sectors", "", 20160, 7, 32, 0x4C20, 7, 78, 8, 32, 2, 322},
      {"sector 0 marked bad", ",bad=0", 20160, 7, 32, 0x4C20, 7, 78, 8, 32, 2, 322},
      // LARGE 1040/16/63 -> 520/32/63: last cylinder 518 (206h).
      {"512 MiB by sfdisk", "", 1048576, 254, 63, 0x06BF, 31, 1040, 16, 63, 2, 2144},
      // LARGE 2080/16/63 -> 520/64/63.
      {"1 GiB by sfdisk", "", 2097152, 254, 63, 0x06BF, 63, 2080, 16, 63, 2, 4160},
      // LBA: 1024/255/63, last cylinder 1022 (3FEh); N above 16383 x 16 x 63.
      {"8 GiB by sfdisk", "", 16777216, 254, 63, 0xFEFF, 254, 16383, 16, 63, 0, 16193},
      // chs= replaces AH=08h and CHS reads, edd= AH=48h but not its flag.
      {"chs= and edd=", ",chs=100/4/17,edd=5/6/7", 20160, 7, 32, 0x6311, 3, 5, 6, 7, 2, 104},
      // 1512 sectors guessed 1/16/63, one logical cylinder: the last cylinder LC - 2 is -1,
      // FFFFh in CX, read as 1024 cylinders; there is no cylinder 1 to read.
      {"one logical cylinder", "", 1512, 15, 63, 0xFFFF, 15, 1, 16, 63, 2, std::nullopt},
      // Guessed 16383/16/32, untranslated (LC held to 1024): N is within 16383 x 16 x 63 but
      // past 16383 x 16 x 32.
      {"16383/16/32 and 1023 sectors more", "", 8388607, 15, 32, 0xFEE0, 15, 16383, 16, 32, 0,
       16*32 + 2*32 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<std::uint64_t> lba = c.lba_of_1_2_3;
    const std::string path =
        MakeImage("disk.img", c.sectors * kSectorSize, lba ? std::vector<std::uint64_t>{*lba}
                                                           : std::vector<std::uint64_t>{});
    std::vector<std::uint8_t> table(kSectorSize, 0);
    table[0x1BE + 5] = c.end_head;
    table[0x1BE + 6] = c.end_sector;
    table[0x1BE + 12] = 0x10;  // 16 sectors
    table[510] = 0x55;
    table[511] = 0xAA;
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, table.data(), table.size(), 0), static_cast<ssize_t>(kSectorSize));
    ::close(fd);
    std::unique_ptr<BiosDisks> disks = Disks({{"ZANDREL_DISK1", path + c.options}});
    ASSERT_EQ(disks->Count(), 1) << errors_.str();

    const Registers parameters = Call(*disks, Ask(0x0800));
    EXPECT_FALSE(parameters.carry());
    EXPECT_EQ(parameters.cx, c.cx);
    EXPECT_EQ(parameters.dh(), c.dh);

    std::vector<std::uint8_t> edd(30, 0);
    EXPECT_FALSE(ExtendedParameters(*disks, edd, 30).carry());
    EXPECT_EQ(Get(&edd[2], 2), c.flags);
    EXPECT_EQ(Get(&edd[4], 4), c.cylinders);
    EXPECT_EQ(Get(&edd[8], 4), c.heads);
    EXPECT_EQ(Get(&edd[12], 4), c.per_track);
    EXPECT_EQ(Get(&edd[16], 8), c.sectors);

    std::vector<std::uint8_t> buffer(kSectorSize);
    const Registers read = ChsRead(*disks, 1, 2, 3, 1, buffer);
    EXPECT_EQ(read.carry(), !lba);
    if (lba) {
      EXPECT_TRUE(Holds(buffer, *lba, 1));
    }
  }
}

TEST_F(BiosDisksTest, ChsAndEddOptionsReplaceTheGeometry) {
  const std::string path = MakeImage("disk.img", 2048 * kSectorSize);
  struct Case {
    std::string options;
    std::uint16_t cx;
    std::uint8_t dh;
    std::array<std::uint32_t, 3> physical;
  };
  const Case cases[] = {
      {",chs=1024/256/63", 0xFFFF, 0xFF, {2, 16, 63}},
      {",chs=10/4/0", 0x0900, 3, {2, 16, 63}},
      {",chs=1/1/1", 0x0001, 0, {2, 16, 63}},
      {",edd=5/6/7", 0x003F, 15, {5, 6, 7}},
      {",edd=4294967295/0/0,chs=300/2/9", 0x2B49, 1, {4294967295u, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::unique_ptr<BiosDisks> disks = Disks({{"ZANDREL_DISK1", path + c.options}});
    ASSERT_EQ(disks->Count(), 1) << errors_.str();
    const Registers parameters = Call(*disks, Ask(0x0800));
    EXPECT_FALSE(parameters.carry());
    EXPECT_EQ(parameters.cx, c.cx);
    EXPECT_EQ(parameters.dh(), c.dh);
    std::vector<std::uint8_t> edd(30, 0);
    EXPECT_FALSE(ExtendedParameters(*disks, edd, 30).carry());
    EXPECT_EQ(Get(&edd[2], 2), 2u);  // flags follow N alone
    EXPECT_EQ(Get(&edd[4], 4), c.physical[0]);
    EXPECT_EQ(Get(&edd[8], 4), c.physical[1]);
    EXPECT_EQ(Get(&edd[12], 4), c.physical[2]);
    EXPECT_EQ(Get(&edd[16], 8), 2048u);
  }
}

TEST_F(BiosDisksTest, NoextWithdrawsTheExtensionsOnly) {
  const std::string path = MakeFullImage("disk.img", 100);
  std::unique_ptr<BiosDisks> disks = Disks({{"ZANDREL_DISK1", path + ",noext"}});
  ASSERT_EQ(disks->Count(), 1) << errors_.str();

  Registers check = Ask(0x4100);
  check.bx = 0x55AA;
  check.cx = 0x1234;
  check = Call(*disks, check);
  EXPECT_TRUE(check.carry());
  EXPECT_EQ(check.ah(), 0x01);
  EXPECT_EQ(check.bx, 0x55AA);
  EXPECT_EQ(check.cx, 0x1234);

  std::vector<std::uint8_t> edd(30, 0);
  const Registers extended = ExtendedParameters(*disks, edd, 30);
  EXPECT_TRUE(extended.carry());
  EXPECT_EQ(extended.ah(), 0x01);
  std::vector<std::uint8_t> buffer(kSectorSize);
  const Registers read = ExtendedRead(*disks, 0, 1, buffer);
  EXPECT_TRUE(read.carry());
  EXPECT_EQ(read.ah(), 0x01);
  EXPECT_TRUE(Holds(buffer, 0, 0));

  // 100 sectors: LH 16 and LC 0 would leave no cylinder, so a CHS read needs chs= here.
  std::unique_ptr<BiosDisks> chs = Disks({{"ZANDREL_DISK1", path + ",noext,chs=1/2/50"}});
  const Registers chs_read = ChsRead(*chs, 0, 1, 1, 1, buffer);
  EXPECT_FALSE(chs_read.carry());
  EXPECT_TRUE(Holds(buffer, 50, 1));
}

TEST_F(BiosDisksTest, DrivesNotFittedAndOtherFunctionsAreRefused) {
  const std::string path = MakeFullImage("disk.img", 100);
  std::unique_ptr<BiosDisks> disks = Disks({{"ZANDREL_DISK1", path}});
  ASSERT_EQ(disks->Count(), 1);
  for (const std::uint8_t drive : {0x00, 0x7F, 0x81, 0xFF}) {
    for (const std::uint16_t ax : {0x0800, 0x4100, 0x4800, 0x4200, 0x0201}) {
      SCOPED_TRACE(::testing::Message() << "drive " << int{drive} << " AX " << ax);
      Registers regs = Ask(ax, drive);
      regs.bx = 0x55AA;
      regs = Call(*disks, regs);
      EXPECT_TRUE(regs.carry());
      EXPECT_EQ(regs.ah(), 0x01);
      EXPECT_EQ(regs.bx, 0x55AA);
    }
  }
  // No write, verify, reset or anything else, even for a fitted disk.
  for (const std::uint16_t ax : {0x0000, 0x0301, 0x0401, 0x0C00, 0x1500, 0x4300, 0x4400, 0x4700}) {
    SCOPED_TRACE(::testing::Message() << "AX " << ax);
    const Registers regs = Call(*disks, Ask(ax));
    EXPECT_TRUE(regs.carry());
    EXPECT_EQ(regs.ah(), 0x01);
  }
}

TEST_F(BiosDisksTest, ExtendedParametersFollowTheCallersBufferSize) {
  std::unique_ptr<BiosDisks> disks = Disks({{"ZANDREL_DISK1", MakeFullImage("disk.img", 100)}});
  struct Case {
    std::uint16_t size_word;
    std::size_t mapped;
    bool carry;
    std::size_t written;  // bytes the call may change; size word afterwards, when it succeeds
  };
  const Case cases[] = {
      {25, 30, true, 0},  {0, 30, true, 0},     {26, 30, false, 26}, {29, 40, false, 26},
      {30, 40, false, 30}, {74, 80, false, 30}, {30, 26, true, 0},   {26, 26, false, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size_word << ", mapped " << c.mapped);
    std::vector<std::uint8_t> edd(c.mapped, kUntouched);
    const Registers regs = ExtendedParameters(*disks, edd, c.size_word);
    EXPECT_EQ(regs.carry(), c.carry);
    EXPECT_EQ(regs.ah(), c.carry ? 0x01 : 0x00);
    EXPECT_EQ(Get(&edd[0], 2), c.carry ? c.size_word : c.written);
    EXPECT_TRUE(std::all_of(edd.begin() + std::max<std::size_t>(c.written, 2), edd.end(),
                            [](std::uint8_t b) { return b == kUntouched; }));
    if (c.written > 0) {
      EXPECT_EQ(Get(&edd[16], 8), 100u);
    }
  }
  Registers nowhere = Ask(0x4800);  // DS:SI 0000h:0000h is no buffer
  nowhere = Call(*disks, nowhere);
  EXPECT_TRUE(nowhere.carry());
  EXPECT_EQ(nowhere.ah(), 0x01);
}

// An image of 8192 sectors (LC 8, LH 16, LS 63) with bad sectors 105 and 8000 to 8010.
class BiosReadTest : public BiosDisksTest {
 protected:
  void SetUp() override {
    BiosDisksTest::SetUp();
    disks_ = Disks({{"ZANDREL_DISK1", MakeFullImage("disk.img", 8192) + ",bad=105:8000-8010"}});
    ASSERT_EQ(disks_->Count(), 1) << errors_.str();
  }
  std::unique_ptr<BiosDisks> disks_;
};

TEST_F(BiosReadTest, ExtendedReadTransfersTheRunOrRefusesIt) {
  struct Case {
    std::uint64_t lba;
    std::uint16_t count;
    std::size_t buffer_sectors;
    std::uint8_t ah;            // 0: success
    std::size_t transferred;    // sectors from lba on that reach the buffer
  };
  const Case cases[] = {
      {100, 3, 3, 0x00, 3},
      {200, 127, 127, 0x00, 127},
      {8189, 3, 3, 0x00, 3},                     // the last three sectors
      {8191, 1, 1, 0x00, 1},
      {8190, 3, 3, 0x01, 0},                     // passes sector N - 1
      {8192, 1, 1, 0x01, 0},
      {std::uint64_t{1} << 32, 1, 1, 0x01, 0},   // the high LBA bits count
      {UINT64_MAX, 2, 2, 0x01, 0},               // no wrap-around to sector 0
      {0, 0, 1, 0x01, 0},
      {0, 128, 128, 0x01, 0},
      {100, 3, 2, 0x01, 0},                      // buffer shorter than the transfer
      {100, 8, 8, 0x10, 5},                      // stops before bad sector 105
      {105, 1, 1, 0x10, 0},
      {7990, 20, 20, 0x10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "LBA " << c.lba << ", count " << c.count);
    std::vector<std::uint8_t> buffer(c.buffer_sectors * kSectorSize);
    const Registers regs = ExtendedRead(*disks_, c.lba, c.count, buffer);
    EXPECT_EQ(regs.carry(), c.ah != 0);
    EXPECT_EQ(regs.ah(), c.ah);
    EXPECT_TRUE(Holds(buffer, c.lba, c.transferred));
    // At a bad sector the packet tells how many sectors were transferred.
    EXPECT_EQ(Get(&packet_[2], 2), c.ah == 0x10 ? c.transferred : c.count);
  }
  Registers nowhere = Ask(0x4200);  // no packet at DS:SI
  nowhere = Call(*disks_, nowhere);
  EXPECT_TRUE(nowhere.carry());
  EXPECT_EQ(nowhere.ah(), 0x01);
}

TEST_F(BiosReadTest, ChsReadMapsThroughTheLogicalGeometry) {
  struct Case {
    std::uint32_t cylinder;
    std::uint8_t head, sector, count;
    std::uint8_t ah;
    std::uint64_t lba;          // (c x 16 + h) x 63 + s - 1
    std::size_t transferred;
  };
  const Case cases[] = {
      {0, 0, 1, 1, 0x00, 0, 1},
      {1, 2, 3, 2, 0x00, 1136, 2},
      {0, 0, 63, 2, 0x00, 62, 2},      // across a track end
      {2, 0, 1, 128, 0x00, 2016, 128},
      {7, 15, 63, 1, 0x00, 8063, 1},   // last cylinder, which AH=08h keeps back
      {0, 1, 40, 8, 0x10, 102, 3},     // stops before bad sector 105
      {0, 1, 43, 1, 0x10, 105, 0},
      {0, 0, 1, 0, 0x01, 0, 0},        // count 0
      {0, 0, 1, 129, 0x01, 0, 0},
      {0, 0, 0, 1, 0x01, 0, 0},        // sector field 0
      {0, 16, 1, 1, 0x01, 0, 0},       // head 16 of 16
      {8, 0, 1, 1, 0x01, 0, 0},        // cylinder LC
      {256, 0, 1, 1, 0x01, 0, 0},      // cylinder bits 8-9 from CL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cylinder << "/" << int{c.head} << "/" << int{c.sector}
                                      << " x " << int{c.count});
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(c.count, 1) * kSectorSize);
    const Registers regs = ChsRead(*disks_, c.cylinder, c.head, c.sector, c.count, buffer);
    EXPECT_EQ(regs.carry(), c.ah != 0);
    EXPECT_EQ(regs.ah(), c.ah);
    EXPECT_TRUE(Holds(buffer, c.lba, c.transferred));
    if (c.ah != 0x01) {
      EXPECT_EQ(regs.al(), c.transferred);
    }
  }
  // A buffer that does not hold the whole transfer.
  std::vector<std::uint8_t> short_buffer(kSectorSize);
  Registers regs = Ask(0x0202);
  regs.cx = 0x0001;
  const FarPointer at = memory_.Map(short_buffer);
  regs.es = at.segment;
  regs.bx = at.offset;
  regs = Call(*disks_, regs);
  EXPECT_TRUE(regs.carry());
  EXPECT_EQ(regs.ah(), 0x01);
}

// A buffer that the program only reads is lent the sectors where the image holds them, but
// only where a copy would give the same: no bad sector in the run, the run in one block, the
// whole buffer. Every other read is copied into it, and it then shows its own bytes.
TEST_F(BiosReadTest, LendsOnlyWhereACopyWouldGiveTheSame) {
  std::vector<std::uint8_t> buffer(8 * kSectorSize);
  memory_.Map(buffer);
  ASSERT_EQ(memory_.View(buffer).data(), buffer.data());  // marks it
  struct Case {
    std::uint64_t lba;
    std::uint16_t count;
    std::uint8_t ah;
    bool lent;
    std::size_t transferred;
  };
  const Case cases[] = {
      {16, 8, 0x00, true, 8},
      {1000, 8, 0x00, true, 8},
      {100, 8, 0x10, false, 5},   // bad sector 105 in the run
      {105, 8, 0x10, false, 0},
      {106, 8, 0x00, true, 8},    // just past it
      {2000, 8, 0x00, true, 8},
      {524, 8, 0x00, false, 8},   // over the end of the block of 16, behind that of 2000
      {2008, 3, 0x00, false, 3},  // not the whole buffer
      {2016, 8, 0x00, true, 8},
      {7996, 8, 0x10, false, 4},  // the bad range 8000-8010
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "LBA " << c.lba << ", count " << c.count);
    const Registers regs = ExtendedRead(*disks_, c.lba, c.count, buffer);
    EXPECT_EQ(regs.ah(), c.ah);
    EXPECT_EQ(regs.carry(), c.ah != 0);
    EXPECT_EQ(Get(&packet_[2], 2), c.ah == 0x10 ? c.transferred : c.count);
    const std::span<const std::uint8_t> view = memory_.View(buffer);
    ASSERT_EQ(view.size(), buffer.size());
    if (c.lent) {
      EXPECT_NE(view.data(), buffer.data());
      EXPECT_TRUE(Holds(std::vector<std::uint8_t>(view.begin(), view.end()), c.lba, 8));
      EXPECT_TRUE(Holds(buffer, 0, 0));  // nothing written into the buffer
    } else {
      EXPECT_EQ(view.data(), buffer.data());
      EXPECT_TRUE(Holds(buffer, c.lba, c.transferred));
    }
  }
  // AH=02h lends alike: cylinder 7, head 15, sector 20 is LBA 8020 in 16 x 63.
  Registers regs = ChsRead(*disks_, 7, 15, 20, 8, buffer);
  EXPECT_FALSE(regs.carry());
  EXPECT_EQ(regs.al(), 8);
  std::span<const std::uint8_t> view = memory_.View(buffer);
  EXPECT_NE(view.data(), buffer.data());
  EXPECT_TRUE(Holds(std::vector<std::uint8_t>(view.begin(), view.end()), 8020, 8));
  // A buffer never marked is always written.
  std::vector<std::uint8_t> other(8 * kSectorSize);
  regs = ExtendedRead(*disks_, 3000, 8, other);
  EXPECT_FALSE(regs.carry());
  EXPECT_TRUE(Holds(other, 3000, 8));
}

TEST_F(BiosDisksTest, ChsOptionIsAlsoTheGeometryOfChsReads) {
  // 75 sectors addressed as 4 cylinders, 2 heads, 10 sectors: (c x 2 + h) x 10 + s - 1.
  const std::string path = MakeFullImage("disk.img", 75);
  std::unique_ptr<BiosDisks> disks = Disks({{"ZANDREL_DISK1", path + ",chs=4/2/10"}});
  struct Case {
    std::uint32_t cylinder;
    std::uint8_t head, sector, count;
    std::uint8_t ah;
    std::uint64_t lba;
  };
  const Case cases[] = {
      {0, 0, 1, 1, 0x00, 0},  {3, 0, 5, 2, 0x00, 64}, {2, 1, 10, 3, 0x00, 59},
      {3, 1, 5, 1, 0x00, 74},                          // the last sector
      {3, 1, 5, 2, 0x01, 0},                           // passes sector N - 1
      {3, 1, 10, 1, 0x01, 0},                          // beyond N
      {4, 0, 1, 1, 0x01, 0},  {0, 2, 1, 1, 0x01, 0}, {0, 0, 11, 1, 0x01, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cylinder << "/" << int{c.head} << "/" << int{c.sector}
                                      << " x " << int{c.count});
    std::vector<std::uint8_t> buffer(c.count * kSectorSize);
    const Registers regs = ChsRead(*disks, c.cylinder, c.head, c.sector, c.count, buffer);
    EXPECT_EQ(regs.ah(), c.ah);
    EXPECT_TRUE(Holds(buffer, c.lba, c.ah == 0 ? c.count : 0));
  }
  // Sectors per track 0: no sector field can be valid.
  std::unique_ptr<BiosDisks> zero = Disks({{"ZANDREL_DISK1", path + ",chs=4/2/0"}});
  std::vector<std::uint8_t> buffer(kSectorSize);
  for (const std::uint8_t sector : {0, 1, 63}) {
    EXPECT_EQ(ChsRead(*zero, 0, 0, sector, 1, buffer).ah(), 0x01);
  }
}

TEST_F(BiosDisksTest, ReadsReachCylindersAbove255AndLbasAbove2To32) {
  // 700 MB: LH 32, LC 678. Cylinder 600 needs CL bits 6-7.
  const std::uint64_t far_chs = (600 * 32 + 5) * 63 + 7 - 1;
  const std::uint64_t last_chs = (677 * 32 + 31) * 63 + 63 - 1;
  std::unique_ptr<BiosDisks> disks = Disks(
      {{"ZANDREL_DISK1", MakeImage("700mb.img", 700000000, {far_chs, last_chs})},
       {"ZANDREL_DISK2", MakeImage("2tb.img", ((std::uint64_t{1} << 32) + 5) * kSectorSize,
                                   {(std::uint64_t{1} << 32) + 4})}});
  ASSERT_EQ(disks->Count(), 2) << errors_.str();
  std::vector<std::uint8_t> buffer(kSectorSize);
  EXPECT_FALSE(ChsRead(*disks, 600, 5, 7, 1, buffer).carry());
  EXPECT_TRUE(Holds(buffer, far_chs, 1));
  EXPECT_FALSE(ChsRead(*disks, 677, 31, 63, 1, buffer).carry());
  EXPECT_TRUE(Holds(buffer, last_chs, 1));
  EXPECT_EQ(ChsRead(*disks, 678, 0, 1, 1, buffer).ah(), 0x01);

  std::fill(buffer.begin(), buffer.end(), kUntouched);
  const FarPointer to = memory_.Map(buffer);
  const std::uint64_t lba = (std::uint64_t{1} << 32) + 4;
  packet_ = {16, 0, 1, 0, static_cast<std::uint8_t>(to.offset),
             static_cast<std::uint8_t>(to.offset >> 8), static_cast<std::uint8_t>(to.segment),
             static_cast<std::uint8_t>(to.segment >> 8), 4, 0, 0, 0, 1, 0, 0, 0};
  Registers regs = Ask(0x4200, 0x81);
  const FarPointer at = memory_.Map(packet_);
  regs.ds = at.segment;
  regs.si = at.offset;
  regs = Call(*disks, regs);
  EXPECT_FALSE(regs.carry());
  EXPECT_TRUE(Holds(buffer, lba, 1));
}

TEST_F(BiosDisksTest, CountsTheDisksFromDisk1WithoutAGap) {
  const std::string a = MakeFullImage("a.img", 10);
  const std::string b = MakeFullImage("b.img", 20);
  std::unique_ptr<BiosDisks> disks =
      Disks({{"ZANDREL_DISK1", a}, {"ZANDREL_DISK2", b}, {"ZANDREL_DISK3", a}});
  EXPECT_EQ(disks->Count(), 3);
  EXPECT_EQ(errors_.str(), "");
  for (const std::uint8_t drive : {0x80, 0x81, 0x82}) {
    EXPECT_EQ(Call(*disks, Ask(0x0800, drive)).dl(), 3);
  }
  EXPECT_TRUE(Call(*disks, Ask(0x0800, 0x83)).carry());
  std::vector<std::uint8_t> edd(30, 0);
  ExtendedParameters(*disks, edd, 30, 0x81);
  EXPECT_EQ(Get(&edd[16], 8), 20u);
}

// Each case: the variables, the disks that remain, and which variables are reported.
TEST_F(BiosDisksTest, UnusableSettingsAreReportedInOneLineAndLeftOut) {
  const std::string good = MakeFullImage("good.img", 10);
  const std::string comma = MakeFullImage("a,b.img", 20);
  struct Case {
    std::map<std::string, std::string> variables;
    int count;
    std::vector<std::string> reported;  // "VARIABLE=value" of each line, in order
  };
  const std::string missing = folder_ + "/missing.img";
  const Case cases[] = {
      {{{"ZANDREL_DISK1", missing}}, 0, {"ZANDREL_DISK1=" + missing}},
      {{{"ZANDREL_DISK1", ""}}, 0, {"ZANDREL_DISK1="}},
      {{{"ZANDREL_DISK1", folder_}}, 0, {"ZANDREL_DISK1=" + folder_}},
      {{{"ZANDREL_DISK1", good + ",chs=0/16/63"}}, 0, {"ZANDREL_DISK1=" + good + ",chs=0/16/63"}},
      {{{"ZANDREL_DISK1", good}, {"ZANDREL_DISK2", good + ",fast"}, {"ZANDREL_DISK3", good}},
       1,
       {"ZANDREL_DISK2=" + good + ",fast", "ZANDREL_DISK3=" + good}},
      {{{"ZANDREL_DISK2", good}}, 0, {"ZANDREL_DISK2=" + good}},
      {{{"ZANDREL_DISK1", good}, {"ZANDREL_DISK3", good}, {"ZANDREL_DISK4", good}},
       1,
       {"ZANDREL_DISK3=" + good, "ZANDREL_DISK4=" + good}},
      {{{"ZANDREL_DISK1", good}, {"ZANDREL_DISK2", good}, {"ZANDREL_DISK3", good},
        {"ZANDREL_DISK4", good}, {"ZANDREL_DISK5", good}},
       4,
       {}},
      {{{"ZANDREL_DISK1", folder_ + "/a,,b.img,noext"}}, 1, {}},
      {{{"ZANDREL_DISK1", folder_ + "/a,b.img"}}, 0, {"ZANDREL_DISK1=" + folder_ + "/a,b.img"}},
  };
  // A host disk that must not be used while any of the variables is set.
  MakeFullImage("dev/sda", 30);
  std::filesystem::create_directory(host_.sys_block + "/sda");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variables.begin()->first + "=" + c.variables.begin()->second);
    errors_.str("");
    std::unique_ptr<BiosDisks> disks = Disks(c.variables);
    EXPECT_EQ(disks->Count(), c.count);
    EXPECT_EQ(ErrorLines(), static_cast<int>(c.reported.size())) << errors_.str();
    std::istringstream lines(errors_.str());
    std::string line;
    for (const std::string& reported : c.reported) {
      ASSERT_TRUE(std::getline(lines, line));
      EXPECT_NE(line.find(reported + ": "), std::string::npos) << line;
    }
  }
  // The doubled comma reached the file name, and noext reached the disk.
  std::unique_ptr<BiosDisks> disks = Disks({{"ZANDREL_DISK1", folder_ + "/a,,b.img,noext"}});
  Registers check = Ask(0x4100);
  check.bx = 0x55AA;
  EXPECT_TRUE(Call(*disks, check).carry());
  EXPECT_EQ(Call(*disks, Ask(0x0800)).cx, 0x003F);
}

TEST_F(BiosDisksTest, AValueWithALineEndStaysOnOneLine) {
  std::unique_ptr<BiosDisks> disks = Disks({{"ZANDREL_DISK1", "a\nb\r,noext"}});
  EXPECT_EQ(disks->Count(), 0);
  EXPECT_EQ(ErrorLines(), 1) << errors_.str();
}

TEST_F(BiosDisksTest, WithoutVariablesTheHostsWholeDisksServeInNameOrder) {
  for (const char* name : {"sdb", "loop0", "vda", "sda", "zram0", "dm-0", "md127", "sr0", "fd0",
                           "ram0", "nvme0n1", "xvda", "xvdb"}) {
    std::filesystem::create_directory(host_.sys_block + "/" + name);
  }
  // nvme0n1 has no device file; the others are images of distinct sizes.
  const std::map<std::string, std::uint64_t> sizes = {
      {"sda", 10}, {"sdb", 20}, {"vda", 30}, {"xvda", 40}, {"xvdb", 50},
      {"loop0", 60}, {"zram0", 60}, {"dm-0", 60}, {"md127", 60}, {"sr0", 60}, {"fd0", 60},
      {"ram0", 60}};
  for (const auto& [name, sectors] : sizes) MakeFullImage("dev/" + name, sectors);

  std::unique_ptr<BiosDisks> disks = Disks({});
  ASSERT_EQ(disks->Count(), 4);
  EXPECT_EQ(ErrorLines(), 1) << errors_.str();
  EXPECT_NE(errors_.str().find("nvme0n1"), std::string::npos) << errors_.str();
  const std::uint64_t expected[] = {10, 20, 30, 40};
  for (std::uint8_t i = 0; i < 4; ++i) {
    std::vector<std::uint8_t> edd(30, 0);
    EXPECT_FALSE(ExtendedParameters(*disks, edd, 30, static_cast<std::uint8_t>(0x80 + i)).carry());
    EXPECT_EQ(Get(&edd[16], 8), expected[i]);
  }
}

// The host's disks are listed when the BIOS is set up and opened at its first call: a run
// that never asks the BIOS opens none of them and tells nothing about them. Their files are
// known all the same, from their names, so that no report file can be one of them.
TEST_F(BiosDisksTest, HostDisksAreOpenedAtTheFirstCall) {
  for (const char* name : {"sda", "sdb"}) std::filesystem::create_directory(host_.sys_block + "/" + name);
  const std::string sda = MakeFullImage("dev/sda", 10);
  const std::string sdb = host_.dev + "/sdb";
  std::filesystem::create_directory(sdb);  // a folder: it cannot be a disk

  std::unique_ptr<BiosDisks> disks = Disks({});
  EXPECT_EQ(errors_.str(), "");
  struct stat info;
  std::vector<FileIdentity> files;
  for (const std::string& path : {sda, sdb}) {
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    files.push_back({info.st_dev, info.st_ino});
  }
  EXPECT_EQ(disks->Files(), files);

  const Registers answer = Call(*disks, Ask(0x0800));
  EXPECT_FALSE(answer.carry());
  EXPECT_EQ(answer.dl(), 1);
  EXPECT_EQ(errors_.str(), "zandrel: host disk " + sdb + ": cannot open \"" + sdb +
                               "\": not a regular file or block device; disk left out\n");
  EXPECT_EQ(disks->Files(), std::vector<FileIdentity>{files[0]});
  // Opened once: the next call tells nothing again.
  Call(*disks, Ask(0x0800));
  EXPECT_EQ(ErrorLines(), 1);
}

// A disk named by its path is disk 80h and the only disk, whatever the variables say; its path
// is taken whole, commas and all.
TEST_F(BiosDisksTest, ADiskNamedByItsPathIsTheOnlyDisk) {
  const std::string named = MakeFullImage("a,noext.img", 20);
  BiosDisks disks(named, errors_);
  EXPECT_EQ(errors_.str(), "");
  EXPECT_EQ(disks.Count(), 1);
  Registers check = Ask(0x4100);
  check.bx = 0x55AA;
  EXPECT_FALSE(Call(disks, check).carry());  // "noext" was no option
  std::vector<std::uint8_t> edd(30, 0);
  EXPECT_FALSE(ExtendedParameters(disks, edd, 30, 0x80).carry());
  EXPECT_EQ(Get(&edd[16], 8), 20u);

  const std::string missing = folder_ + "/missing.img";
  BiosDisks none(missing, errors_);
  EXPECT_EQ(none.Count(), 0);
  EXPECT_EQ(errors_.str(), "zandrel: disk " + missing + ": cannot open \"" + missing +
                               "\": No such file or directory; disk left out\n");
}

TEST_F(BiosDisksTest, NoHostDiskListMeansNoDisks) {
  std::filesystem::remove(host_.sys_block);
  std::unique_ptr<BiosDisks> disks = Disks({});
  EXPECT_EQ(disks->Count(), 0);
  EXPECT_TRUE(Call(*disks, Ask(0x0800)).carry());
}

}  // namespace
}  // namespace zandrel
