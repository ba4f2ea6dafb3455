// The emulated ATA disk driven through its registers: IDENTIFY words and options, LBA and
// CHS reads, address and sector errors, aborted commands, faults, and the option parser.
#include "machine/emulated/ide/ata_device.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_names.h"

#include "machine/emulated/geometry/qemu_geometry.h"

namespace zandrel {
namespace {

using R = ata::Register;

constexpr std::uint8_t kReady = 0x50;   // DRDY, DSC
constexpr std::uint8_t kData = 0x58;    // DRDY, DSC, DRQ
constexpr std::uint8_t kFailed = 0x41;  // DRDY, ERR
constexpr std::uint8_t kBusy = 0x80;

// Word w of sector `lba` on the test disks: the LBA in the first two words, then a pattern
// that differs from sector to sector.
std::uint16_t DiskWord(std::uint64_t lba, std::size_t w) {
  if (w < 2) return static_cast<std::uint16_t>(lba >> (16 * w));
  return static_cast<std::uint16_t>(lba * 0x9E37 + w);
}

// An in-memory disk of DiskWord sectors whose source gives sectors below `readable` only
// (an image that ended early), and that counts the reads asked of it.
struct MemoryDisk {
  std::uint64_t readable = UINT64_MAX;
  int reads = 0;
  std::vector<std::uint8_t> first;  // when not empty, sector 0 instead of DiskWord's

  SectorReader Reader() {
    return [this](std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out, Copy) {
      ++reads;
      if (out.size() != std::size_t{count} * 512) return SectorsRead{0, ReadStop::kReadError};
      SectorsRead got{count, ReadStop::kNone};
      if (lba >= readable) {
        got = {0, ReadStop::kEnd};
      } else if (count > readable - lba) {
        got = {static_cast<std::uint32_t>(readable - lba), ReadStop::kEnd};
      }
      for (std::uint32_t s = 0; s < got.sectors; ++s) {
        for (std::size_t w = 0; w < 256; ++w) {
          const std::uint16_t word = DiskWord(lba + s, w);
          out[512 * s + 2 * w] = static_cast<std::uint8_t>(word);
          out[512 * s + 2 * w + 1] = static_cast<std::uint8_t>(word >> 8);
        }
        if (lba + s == 0 && !first.empty()) std::copy(first.begin(), first.end(), out.begin());
      }
      return got;
    };
  }
};

// The device that `options` (the part after "disk.img,") asks for over `sectors` sectors.
std::unique_ptr<AtaDevice> Make(MemoryDisk& disk, std::uint64_t sectors,
                                const std::string& options = "") {
  Parsed<AtaDeviceSetting> setting =
      ParseAtaDeviceSetting(options.empty() ? "disk.img" : "disk.img," + options);
  EXPECT_TRUE(setting) << options << ": " << setting.error;
  if (!setting) return nullptr;
  Parsed<std::unique_ptr<AtaDevice>> device = MakeAtaDevice(*setting.value, sectors, disk.Reader());
  EXPECT_TRUE(device) << device.error;
  // The read of sector 0 for the geometry guess comes before any command: only commands'
  // reads are counted.
  disk.reads = 0;
  return device ? std::move(*device.value) : nullptr;
}

void TaskFile(AtaDevice& d, std::uint8_t count, std::uint8_t sector, std::uint8_t low,
              std::uint8_t high, std::uint8_t device_head) {
  d.WritePort(R::kSectorCount, count);
  d.WritePort(R::kSectorNumber, sector);
  d.WritePort(R::kCylinderLow, low);
  d.WritePort(R::kCylinderHigh, high);
  d.WritePort(R::kDeviceHead, device_head);
}

void ReadByLba(AtaDevice& d, std::uint32_t lba, std::uint8_t count) {
  TaskFile(d, count, static_cast<std::uint8_t>(lba), static_cast<std::uint8_t>(lba >> 8),
           static_cast<std::uint8_t>(lba >> 16), static_cast<std::uint8_t>(0xE0 | (lba >> 24)));
  d.WritePort(R::kStatus, ata::kCommandReadSectorsNoRetry);
}

void ReadByChs(AtaDevice& d, std::uint32_t cylinder, std::uint8_t head, std::uint8_t sector) {
  TaskFile(d, 1, sector, static_cast<std::uint8_t>(cylinder),
           static_cast<std::uint8_t>(cylinder >> 8), static_cast<std::uint8_t>(0xA0 | head));
  d.WritePort(R::kStatus, ata::kCommandReadSectors);
}

// The words the device offers, as a program takes them: a status read before every word,
// stopping when DRQ is clear (or at `limit`). Every status on the way must be `during`.
std::vector<std::uint16_t> Collect(AtaDevice& d, std::size_t limit, std::uint8_t during) {
  std::vector<std::uint16_t> words;
  while (words.size() < limit && (d.ReadPort(R::kStatus) & ata::kStatusDrq) != 0) {
    EXPECT_EQ(d.ReadPort(R::kStatus), during) << "before word " << words.size();
    words.push_back(d.ReadData());
  }
  return words;
}

std::vector<std::uint16_t> Identify(AtaDevice& d, std::size_t limit = 256) {
  d.WritePort(R::kDeviceHead, 0x00);
  d.WritePort(R::kStatus, ata::kCommandIdentifyDevice);
  return Collect(d, limit, d.ReadPort(R::kStatus));
}

// Sectors first .. first + count - 1 as DiskWord lays them out.
std::vector<std::uint16_t> Sectors(std::uint64_t first, std::size_t count) {
  std::vector<std::uint16_t> words;
  for (std::size_t s = 0; s < count; ++s) {
    for (std::size_t w = 0; w < 256; ++w) words.push_back(DiskWord(first + s, w));
  }
  return words;
}

std::vector<std::uint16_t> Words(const IdentifyWords& words) {
  return {words.begin(), words.end()};
}

// ---- IDENTIFY DEVICE ----

struct PlainCase {
  std::uint64_t sectors;
  std::uint16_t cylinders;    // words 1 and 54
  std::uint32_t chs_product;  // words 57-58
  std::uint32_t lba;          // words 60-61
};

class PlainIdentifyTest : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainIdentifyTest, WordsOfAPlainDisk) {
  const PlainCase& c = GetParam();
  std::vector<std::uint16_t> expected(256, 0);
  expected[0] = 0x0040;
  expected[1] = c.cylinders;
  expected[3] = 16;
  expected[6] = 63;
  // Serial "ZD00001", firmware "1.0", model "ZANDREL EMULATED DISK": byte-swapped, blank padded.
  const std::vector<std::uint16_t> serial = {0x5A44, 0x3030, 0x3030, 0x3120};
  const std::vector<std::uint16_t> firmware = {0x312E, 0x3020};
  const std::vector<std::uint16_t> model = {0x5A41, 0x4E44, 0x5245, 0x4C20, 0x454D, 0x554C,
                                            0x4154, 0x4544, 0x2044, 0x4953, 0x4B20};
  for (std::size_t i = 0; i < 10; ++i) expected[10 + i] = i < serial.size() ? serial[i] : 0x2020;
  for (std::size_t i = 0; i < 4; ++i) expected[23 + i] = i < firmware.size() ? firmware[i] : 0x2020;
  for (std::size_t i = 0; i < 20; ++i) expected[27 + i] = i < model.size() ? model[i] : 0x2020;
  expected[47] = 0x8010;
  expected[49] = 0x0B00;
  expected[53] = 0x0007;
  expected[54] = c.cylinders;
  expected[55] = 16;
  expected[56] = 63;
  expected[57] = static_cast<std::uint16_t>(c.chs_product);
  expected[58] = static_cast<std::uint16_t>(c.chs_product >> 16);
  expected[60] = static_cast<std::uint16_t>(c.lba);
  expected[61] = static_cast<std::uint16_t>(c.lba >> 16);

  MemoryDisk disk;
  const std::unique_ptr<AtaDevice> device = Make(disk, c.sectors);
  EXPECT_EQ(device->ReadPort(R::kStatus), kReady);
  EXPECT_EQ(Identify(*device, 300), expected);
  EXPECT_EQ(device->ReadPort(R::kStatus), kReady);
  EXPECT_EQ(device->ReadPort(R::kError), 0x00);
  EXPECT_EQ(device->ReadData(), 0x0000);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PlainIdentifyTest,
    ::testing::Values(PlainCase{1, 2, 2016, 1},                  // cylinders held at 2
                      PlainCase{2048, 2, 2016, 2048},            // 1 MiB
                      PlainCase{1000000, 992, 999936, 1000000},  // 992 x 1008 sectors
                      PlainCase{16514064, 16383, 16514064, 16514064},
                      PlainCase{78165360, 16383, 16514064, 78165360},  // cylinders held at 16383
                      PlainCase{0x10000000 + 1000, 16383, 16514064, 0x0FFFFFFF}),
                         test::RowName());

struct OptionCase {
  std::string options;
  std::map<std::size_t, std::uint16_t> changed;  // the words that differ from a plain disk's
};

class IdentifyOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(IdentifyOptionTest, OptionsChangeTheirWordsOnly) {
  constexpr std::uint64_t kSectors = 1000000;
  std::vector<std::uint16_t> expected = Words(PlainDiskIdentify(kSectors, GeometryBySize(kSectors)));
  for (const auto& [word, value] : GetParam().changed) expected[word] = value;
  MemoryDisk disk;
  const std::unique_ptr<AtaDevice> device = Make(disk, kSectors, GetParam().options);
  EXPECT_EQ(Identify(*device), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Options, IdentifyOptionTest,
    ::testing::Values(
        OptionCase{"chs=1000/15/17", {{1, 1000}, {3, 15}, {6, 17}, {54, 1000}, {55, 15}, {56, 17}}},
        OptionCase{"chs=0/0/0", {{1, 0}, {3, 0}, {6, 0}, {54, 0}, {55, 0}, {56, 0}}},
        OptionCase{"current=7/9", {{55, 7}, {56, 9}}}, OptionCase{"nocurrent", {{53, 0x0006}}},
        OptionCase{"lba=305419896", {{60, 0x5678}, {61, 0x1234}}},
        OptionCase{"lba=0", {{60, 0}, {61, 0}}}, OptionCase{"multiple=0", {{47, 0x8000}}},
        OptionCase{"multiple=255", {{47, 0x80FF}}},
        // Options apply in the order written.
        OptionCase{"chs=10/2/3,current=4/5", {{1, 10}, {3, 2}, {6, 3}, {54, 10}, {55, 4}, {56, 5}}},
        OptionCase{"current=4/5,chs=10/2/3", {{1, 10}, {3, 2}, {6, 3}, {54, 10}, {55, 2}, {56, 3}}},
        OptionCase{"multiple=1,multiple=8", {{47, 0x8008}}},
        // Faults change no word.
        OptionCase{"bad=1:5-9,hang=9,short=300,err=00", {}}),
                         test::RowName());

// A fresh folder for files, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = std::filesystem::temp_directory_path() / "zandrel_ata_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string Put(const std::string& name, const std::string& bytes) const {
    const std::string file = path_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  std::string Path(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

TEST(IdentifyFileTest, BlockIsUsedAsItIsBeforeTheOtherOptions) {
  TempFolder folder;
  std::string block;
  std::vector<std::uint16_t> expected;
  for (int i = 0; i < 256; ++i) {
    const auto word = static_cast<std::uint16_t>(0x1234 * i + 0x0F01);
    block += static_cast<char>(word & 0xFF);
    block += static_cast<char>(word >> 8);
    expected.push_back(word);
  }
  const std::string file = folder.Put("identify.bin", block);
  expected[47] = static_cast<std::uint16_t>((expected[47] & 0xFF00) | 5);
  expected[60] = 7;
  expected[61] = 0;

  MemoryDisk disk;
  const std::unique_ptr<AtaDevice> device =
      Make(disk, 1000, "multiple=5,identify=" + file + ",lba=7");
  EXPECT_EQ(Identify(*device), expected);
}

TEST(IdentifyFileTest, FileThatIsNotOneBlockIsRefused) {
  TempFolder folder;
  const std::string missing = folder.Path("missing.bin");
  const std::string shorter = folder.Put("short.bin", std::string(511, 'x'));
  const std::string longer = folder.Put("long.bin", std::string(513, 'x'));
  const std::pair<std::string, std::string> cases[] = {
      {missing, "identify file \"" + missing + "\": No such file or directory"},
      {shorter, "identify file \"" + shorter + "\": not 512 bytes long"},
      {longer, "identify file \"" + longer + "\": not 512 bytes long"},
  };
  for (const auto& [file, reason] : cases) {
    const Parsed<AtaDeviceSetting> setting = ParseAtaDeviceSetting("disk.img,identify=" + file);
    ASSERT_TRUE(setting);
    MemoryDisk disk;
    const Parsed<std::unique_ptr<AtaDevice>> device =
        MakeAtaDevice(*setting.value, 1000, disk.Reader());
    EXPECT_FALSE(device);
    EXPECT_EQ(device.error, reason);
  }
}

struct IdentifyFaultCase {
  std::string options;
  std::uint8_t status;  // after the command
  std::uint8_t error;
  std::size_t words;          // offered
  std::uint8_t final_status;  // once they are taken
};

class IdentifyFaultTest : public ::testing::TestWithParam<IdentifyFaultCase> {};

TEST_P(IdentifyFaultTest, StatusErrorAndWordsOffered) {
  const IdentifyFaultCase& c = GetParam();
  MemoryDisk disk;
  const std::unique_ptr<AtaDevice> device = Make(disk, 1000, c.options);
  device->WritePort(R::kStatus, ata::kCommandIdentifyDevice);
  EXPECT_EQ(device->ReadPort(R::kStatus), c.status);
  EXPECT_EQ(device->ReadPort(R::kError), c.error);
  const std::vector<std::uint16_t> words = Collect(*device, 1000, c.status);
  const std::vector<std::uint16_t> plain = Words(PlainDiskIdentify(1000, GeometryBySize(1000)));
  EXPECT_EQ(words,
            std::vector<std::uint16_t>(plain.begin(), plain.begin() + static_cast<long>(c.words)));
  EXPECT_EQ(device->ReadPort(R::kStatus), c.final_status);
  EXPECT_EQ(device->ReadPort(R::kError), c.error);
  EXPECT_EQ(device->ReadData(), 0x0000);
}

INSTANTIATE_TEST_SUITE_P(Faults, IdentifyFaultTest,
                         ::testing::Values(IdentifyFaultCase{"err=10", 0x59, 0x10, 256, 0x51},
                                           IdentifyFaultCase{"err=c4", 0x59, 0xC4, 256, 0x51},
                                           IdentifyFaultCase{"short=0", kReady, 0x00, 0, kReady},
                                           IdentifyFaultCase{"short=1", kData, 0x00, 1, kReady},
                                           IdentifyFaultCase{"short=255", kData, 0x00, 255, kReady},
                                           IdentifyFaultCase{"short=256", kData, 0x00, 256, kReady},
                                           IdentifyFaultCase{"short=100000", kData, 0x00, 256,
                                                             kReady},
                                           IdentifyFaultCase{"short=3,err=01", 0x59, 0x01, 3, 0x51},
                                           IdentifyFaultCase{"atapi", kFailed, 0x04, 0, kFailed}),
                         test::RowName());

TEST(AtapiTest, AbortsIdentifyAndReadsAndShowsThePacketSignature) {
  MemoryDisk disk;
  const std::unique_ptr<AtaDevice> device = Make(disk, 1000, "atapi");
  for (const std::uint8_t command :
       {ata::kCommandIdentifyDevice, ata::kCommandReadSectors, ata::kCommandReadSectorsNoRetry}) {
    TaskFile(*device, 1, 0, 0, 0, 0xE0);
    device->WritePort(R::kStatus, command);
    EXPECT_EQ(device->ReadPort(R::kStatus), kFailed) << int{command};
    EXPECT_EQ(device->ReadPort(R::kError), 0x04);
    EXPECT_EQ(device->ReadPort(R::kCylinderLow), 0x14);
    EXPECT_EQ(device->ReadPort(R::kCylinderHigh), 0xEB);
  }
  EXPECT_EQ(disk.reads, 0);
}

// ---- Other commands and faults ----

TEST(CommandTest, EveryOtherCommandIsAborted) {
  MemoryDisk disk;
  const std::unique_ptr<AtaDevice> device = Make(disk, 1000);
  // Writes, DMA and multiple reads, 48-bit reads, verify, diagnostics, set features, flush.
  for (const std::uint8_t command : {0x00, 0x10, 0x24, 0x29, 0x30, 0x31, 0x40, 0x90, 0x91, 0xC4,
                                     0xC8, 0xCA, 0xEF, 0xE7, 0xA1, 0xFF}) {
    TaskFile(*device, 1, 0, 0, 0, 0xE0);
    device->WritePort(R::kStatus, command);
    EXPECT_EQ(device->ReadPort(R::kStatus), kFailed) << int{command};
    EXPECT_EQ(device->ReadPort(R::kError), 0x04) << int{command};
    EXPECT_EQ(device->ReadData(), 0x0000);
  }
  EXPECT_EQ(disk.reads, 0);
}

TEST(HangTest, FromTheKthCommandOnBsyStaysAndWritesAreIgnored) {
  for (const int k : {1, 3}) {
    MemoryDisk disk;
    const std::unique_ptr<AtaDevice> device = Make(disk, 1000, "hang=" + std::to_string(k));
    for (int command = 1; command < k; ++command) {
      EXPECT_EQ(Identify(*device).size(), 256u) << "command " << command;
    }
    ReadByLba(*device, 5, 2);
    EXPECT_EQ(device->ReadPort(R::kStatus), kBusy) << "hang=" << k;
    EXPECT_EQ(device->ReadData(), 0x0000);
    TaskFile(*device, 9, 9, 9, 9, 0xE9);
    device->WritePort(R::kStatus, ata::kCommandIdentifyDevice);
    for (int poll = 0; poll < 1000; ++poll) ASSERT_EQ(device->ReadPort(R::kStatus), kBusy);
    EXPECT_EQ(device->ReadPort(R::kSectorCount), 2);
    EXPECT_EQ(device->ReadPort(R::kSectorNumber), 5);
    EXPECT_EQ(device->ReadPort(R::kDeviceHead), 0xE0);
    EXPECT_EQ(disk.reads, 0);
  }
}

// ---- READ SECTORS ----

// A disk beyond 28 bits of LBA, so that every address bit is in use.
constexpr std::uint64_t kLargeDisk = 0x10000000 + 5000;

struct LbaCase {
  std::uint64_t sectors;
  std::uint32_t lba;
  std::uint8_t count;  // 0: 256
};

class LbaReadTest : public ::testing::TestWithParam<LbaCase> {};

TEST_P(LbaReadTest, DeliversTheSectorsAsked) {
  const LbaCase& c = GetParam();
  MemoryDisk disk;
  const std::unique_ptr<AtaDevice> device = Make(disk, c.sectors);
  ReadByLba(*device, c.lba, c.count);
  const std::size_t sectors = c.count == 0 ? 256 : c.count;
  EXPECT_EQ(Collect(*device, 300 * 256, kData), Sectors(c.lba, sectors));
  EXPECT_EQ(device->ReadPort(R::kStatus), kReady);
  EXPECT_EQ(device->ReadPort(R::kError), 0x00);
  EXPECT_EQ(device->ReadData(), 0x0000);
  EXPECT_EQ(disk.reads, 1) << "the whole run is read from the source at once";
}

INSTANTIATE_TEST_SUITE_P(Reads, LbaReadTest,
                         ::testing::Values(LbaCase{kLargeDisk, 0, 1}, LbaCase{kLargeDisk, 5, 3},
                                           LbaCase{kLargeDisk, 0x0FEDCBA9, 2},  // bits 24-27 too
                                           LbaCase{kLargeDisk, 1000, 0},        // count 0: 256
                                           LbaCase{1000, 999, 1},               // the last sector
                                           LbaCase{1000, 744, 0}),
                         test::RowName());

// A run of words taken at once is what as many ReadData calls give, each after its status
// read: up to a stop, across blocks, and zeros past the data's end, where it goes on as DRQ
// is clear; and a read whose first sector cannot be read gives none.
TEST(ReadDataRunTest, GivesTheWordsReadDataWouldUpToAStop) {
  struct Case {
    std::string name;
    std::size_t words;        // the run's length
    std::size_t stop_before;  // the word before which `ready` says no; SIZE_MAX: never
  };
  const Case cases[] = {
      {"two blocks whole", 512, SIZE_MAX},
      {"a stop within the first block", 512, 100},
      {"a stop at the second block's start", 512, 256},
      {"on past the data's end", 600, SIZE_MAX},
      {"an odd byte left over", 3, SIZE_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDisk disk;
    const std::unique_ptr<AtaDevice> device = Make(disk, 1000);
    ReadByLba(*device, 7, 2);
    std::vector<std::uint8_t> out(c.name == "an odd byte left over" ? 7 : 2 * c.words, 0xEE);
    std::size_t asked = 0;
    std::vector<std::uint8_t> statuses;
    const std::size_t filled = device->ReadDataRun(out, [&](std::uint8_t status) {
      statuses.push_back(status);
      return asked++ != c.stop_before;
    });
    const std::size_t taken = std::min({c.words, c.stop_before, out.size() / 2});
    EXPECT_EQ(filled, 2 * taken);
    const std::vector<std::uint16_t> expected = Sectors(7, 2);
    for (std::size_t w = 0; w < taken; ++w) {
      const std::uint16_t word = w < expected.size() ? expected[w] : 0;
      ASSERT_EQ(out[2 * w] | out[2 * w + 1] << 8, word) << "word " << w;
    }
    if (2 * taken < out.size()) {
      EXPECT_EQ(out[2 * taken], 0xEE);  // nothing past what was taken
    }
    // A status read before every word taken, and before the one refused.
    EXPECT_EQ(statuses.size(), taken + (c.stop_before < c.words ? 1 : 0));
    if (!statuses.empty()) {
      EXPECT_EQ(statuses.front(), kData);
    }
    // The reading goes on where it stopped.
    if (c.stop_before < c.words) {
      EXPECT_EQ(device->ReadData(), expected[c.stop_before]);
    }
  }
}             // 256 up to it

struct ChsCase {
  std::string options;
  std::uint64_t sectors;
  std::uint32_t cylinder;
  std::uint8_t head;
  std::uint8_t sector;
  std::uint64_t lba;  // the sector it must reach
};

class ChsReadTest : public ::testing::TestWithParam<ChsCase> {};

TEST_P(ChsReadTest, MapsByTheDevicesOwnGeometry) {
  const ChsCase& c = GetParam();
  MemoryDisk disk;
  const std::unique_ptr<AtaDevice> device = Make(disk, c.sectors, c.options);
  ReadByChs(*device, c.cylinder, c.head, c.sector);
  EXPECT_EQ(Collect(*device, 1000, kData), Sectors(c.lba, 1));
  EXPECT_EQ(device->ReadPort(R::kStatus), kReady);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ChsReadTest,
    ::testing::Values(
        // The default geometry: 16383 cylinders, 16 heads, 63 sectors.
        ChsCase{"", kLargeDisk, 0, 0, 1, 0},
        ChsCase{"", kLargeDisk, 1, 2, 3, 1136},            // (1 x 16 + 2) x 63 + 2
        ChsCase{"", kLargeDisk, 16382, 15, 63, 16514063},  // the last sector of the geometry
        // Words 55/56 when word 53 bit 0 is set, cylinders from word 54.
        ChsCase{"current=4/10", kLargeDisk, 2, 3, 4, 113},  // (2 x 4 + 3) x 10 + 3
        ChsCase{"chs=100/4/17,current=15/63", kLargeDisk, 99, 14, 63, 94499},
        // Words 1/3/6 when it is clear.
        ChsCase{"current=4/10,nocurrent", kLargeDisk, 2, 3, 4, 2208},  // (2 x 16 + 3) x 63 + 3
        ChsCase{"chs=100/4/17", 6800, 99, 3, 17, 6799}),
                         test::RowName());

// A partition table in sector 0: QEMU's guess becomes the geometry of words 1, 3, 6 and
// 54-58 and of CHS addressing when it has 16 heads or fewer; more heads leave the geometry by
// size. bad= does not hide the table, chs= still wins.
TEST(GuessedGeometryTest, APartitionTableSetsTheDevicesGeometry) {
  struct Case {
    std::string options;
    std::uint64_t sectors;
    std::uint8_t end_head, end_sector;
    std::uint16_t cylinders, heads, per_track;  // words 1/54, 3/55, 6/56
    std::uint32_t capacity;                     // words 57-58: the guess's, whatever chs= says
  };
  const Case cases[] = {
      {"", 20160, 7, 32, 78, 8, 32, 19968},  // util-linux's dos+bsd.img in 20160 sectors
      {"bad=0", 20160, 7, 32, 78, 8, 32, 19968},
      {"", 1048576, 254, 63, 1040, 16, 63, 1048320},  // 512 MiB partitioned by sfdisk
      {"chs=100/4/17", 20160, 7, 32, 100, 4, 17, 19968},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options + " " + std::to_string(c.sectors));
    MemoryDisk disk;
    disk.first.assign(512, 0);
    disk.first[0x1BE + 5] = c.end_head;
    disk.first[0x1BE + 6] = c.end_sector;
    disk.first[0x1BE + 12] = 0x10;  // 16 sectors
    disk.first[510] = 0x55;
    disk.first[511] = 0xAA;
    const std::unique_ptr<AtaDevice> device = Make(disk, c.sectors, c.options);
    const std::vector<std::uint16_t> words = Identify(*device);
    ASSERT_EQ(words.size(), 256u);
    EXPECT_EQ(words[1], c.cylinders);
    EXPECT_EQ(words[3], c.heads);
    EXPECT_EQ(words[6], c.per_track);
    EXPECT_EQ(words[54], c.cylinders);
    EXPECT_EQ(words[55], c.heads);
    EXPECT_EQ(words[56], c.per_track);
    EXPECT_EQ(words[57] | (std::uint32_t{words[58]} << 16), c.capacity);
    EXPECT_EQ(words[60] | (std::uint32_t{words[61]} << 16), c.sectors);
    // Cylinder 1, head 2, sector 3 in the device's geometry.
    ReadByChs(*device, 1, 2, 3);
    EXPECT_EQ(Collect(*device, 1000, kData),
              Sectors((std::uint64_t{1} * c.heads + 2) * c.per_track + 2, 1));
  }
}

struct IdnfCase {
  const char* what;
  std::string options;
  std::uint8_t count, sector, low, high, device_head;
};

class IdnfTest : public ::testing::TestWithParam<IdnfCase> {};

TEST_P(IdnfTest, BadAddressFailsBeforeAnyData) {
  const IdnfCase& c = GetParam();
  MemoryDisk disk;
  const std::unique_ptr<AtaDevice> device = Make(disk, 1000, c.options);
  TaskFile(*device, c.count, c.sector, c.low, c.high, c.device_head);
  device->WritePort(R::kStatus, ata::kCommandReadSectorsNoRetry);
  EXPECT_EQ(device->ReadPort(R::kStatus), kFailed) << c.what;
  EXPECT_EQ(device->ReadPort(R::kError), 0x10) << c.what;
  EXPECT_EQ(device->ReadData(), 0x0000);
  EXPECT_EQ(disk.reads, 0);
}

// A disk of 1000 sectors; its default geometry (2 cylinders of 16 x 63) is larger.
INSTANTIATE_TEST_SUITE_P(
    Addresses, IdnfTest,
    ::testing::Values(IdnfCase{"LBA at N", "", 1, 0xE8, 0x03, 0, 0xE0},
                      IdnfCase{"LBA run past N - 1", "", 2, 0xE7, 0x03, 0, 0xE0},
                      IdnfCase{"count 0 is 256", "", 0, 0xE9, 0x02, 0, 0xE0},  // 745 + 256
                      IdnfCase{"LBA bits 24-27", "", 1, 0, 0, 0, 0xE1},
                      IdnfCase{"CHS sector 0", "", 1, 0, 0, 0, 0xA0},
                      IdnfCase{"CHS sector above 63", "", 1, 64, 0, 0, 0xA0},
                      IdnfCase{"CHS in geometry, past N", "", 1, 1, 1, 0, 0xA0},  // LBA 1008
                      IdnfCase{"CHS cylinder 2", "", 1, 1, 2, 0, 0xA0},
                      IdnfCase{"CHS head 4 of 4", "chs=10/4/17", 1, 1, 0, 0, 0xA4},
                      IdnfCase{"CHS sector 18 of 17", "chs=10/4/17", 1, 18, 0, 0, 0xA0},
                      IdnfCase{"CHS cylinder 10 of 10", "chs=10/4/17", 1, 1, 10, 0, 0xA0},
                      IdnfCase{"CHS cylinder 256 of 10", "chs=10/4/17", 1, 1, 0, 1, 0xA0},
                      IdnfCase{"CHS with no sectors", "current=4/0", 1, 1, 0, 0, 0xA0}),
                         test::RowName());

struct BadCase {
  std::string options;
  std::uint64_t readable;  // sectors the source can give
  std::uint32_t lba;
  std::uint8_t count;
  std::size_t delivered;  // sectors before the failure
  bool fails;
};

class BadSectorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadSectorTest, SectorsBeforeItAreDeliveredThenTheDeviceStops) {
  const BadCase& c = GetParam();
  MemoryDisk disk;
  disk.readable = c.readable;
  const std::unique_ptr<AtaDevice> device = Make(disk, 1000, c.options);
  ReadByLba(*device, c.lba, c.count);
  EXPECT_EQ(Collect(*device, 1000 * 256, kData), Sectors(c.lba, c.delivered));
  EXPECT_EQ(device->ReadPort(R::kStatus), c.fails ? kFailed : kReady);
  EXPECT_EQ(device->ReadPort(R::kError), c.fails ? 0x40 : 0x00);
  EXPECT_EQ(device->ReadData(), 0x0000);
}

INSTANTIATE_TEST_SUITE_P(
    Sectors, BadSectorTest,
    ::testing::Values(BadCase{"bad=10", UINT64_MAX, 10, 3, 0, true},
                      BadCase{"bad=12", UINT64_MAX, 10, 4, 2, true},
                      BadCase{"bad=40-50:5", UINT64_MAX, 4, 4, 1, true},
                      BadCase{"bad=13", UINT64_MAX, 10, 4, 3, true},     // the last of the run
                      BadCase{"bad=14:9", UINT64_MAX, 10, 4, 4, false},  // around the run
                      BadCase{"", 12, 10, 4, 2, true},                   // the image ends
                      BadCase{"", 10, 10, 1, 0, true}),
                         test::RowName());

TEST(BadSectorTest, NextCommandStartsAfresh) {
  MemoryDisk disk;
  const std::unique_ptr<AtaDevice> device = Make(disk, 1000, "bad=11");
  ReadByLba(*device, 10, 2);
  EXPECT_EQ(Collect(*device, 1000, kData).size(), 256u);
  EXPECT_EQ(device->ReadPort(R::kStatus), kFailed);
  ReadByLba(*device, 20, 1);
  EXPECT_EQ(Collect(*device, 1000, kData), Sectors(20, 1));
  EXPECT_EQ(device->ReadPort(R::kStatus), kReady);
  EXPECT_EQ(device->ReadPort(R::kError), 0x00);
}

// ---- The options as written ----

TEST(AtaDeviceSettingTest, UnusableOptionsAreRefusedWithTheirText) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "no path"},
      {"disk.img,", "empty option"},
      {"disk.img,turbo", "option \"turbo\": unknown option"},
      {"disk.img,nocurrent=1", "option \"nocurrent=1\": takes no value"},
      {"disk.img,atapi=yes", "option \"atapi=yes\": takes no value"},
      {"disk.img,chs", "option \"chs\": needs a value"},
      {"disk.img,chs=1/2",
       "option \"chs=1/2\": \"1/2\" is not of the form cylinders/heads/sectors"},
      {"disk.img,chs=1/2/65536",
       "option \"chs=1/2/65536\": sectors: 65536 is out of range 0..65535"},
      {"disk.img,current=1/2/3",
       "option \"current=1/2/3\": \"1/2/3\" is not of the form heads/sectors"},
      {"disk.img,lba=4294967296",
       "option \"lba=4294967296\": 4294967296 is out of range 0..4294967295"},
      {"disk.img,multiple=256", "option \"multiple=256\": 256 is out of range 0..255"},
      {"disk.img,err=1G", "option \"err=1G\": \"1G\" is not a number"},
      {"disk.img,err=100", "option \"err=100\": 100 is out of range 0..255"},
      {"disk.img,short=-1", "option \"short=-1\": \"-1\" is not a number"},
      {"disk.img,hang=0", "option \"hang=0\": 0 is out of range 1..4294967295"},
      {"disk.img,bad=5-3", "option \"bad=5-3\": \"5-3\" ends before it starts"},
      {"disk.img,identify=", "option \"identify=\": needs a file name"},
  };
  for (const auto& [value, reason] : cases) {
    const Parsed<AtaDeviceSetting> setting = ParseAtaDeviceSetting(value);
    EXPECT_FALSE(setting) << value;
    EXPECT_EQ(setting.error, reason) << value;
  }
}

}  // namespace
}  // namespace zandrel
