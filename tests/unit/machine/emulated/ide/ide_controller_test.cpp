// The IDE controller: port decoding, empty buses, absent positions, device selection on
// both channels, and devices fitted from ZANDREL_PM/PS/SM/SS.
#include "machine/emulated/ide/ide_controller.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

constexpr std::uint16_t kPrimary = 0x1F0;
constexpr std::uint16_t kSecondary = 0x170;
constexpr std::uint8_t kReady = 0x50;  // DRDY, DSC
constexpr std::uint8_t kDrq = 0x08;

// Word w of sector `lba` of the test disk tagged `tag`.
std::uint16_t DiskWord(std::uint16_t tag, std::uint64_t lba, std::size_t w) {
  if (w == 0) return tag;
  return static_cast<std::uint16_t>(lba * 0x9E37 + w);
}

// A device of `sectors` DiskWord sectors tagged `tag`, built from `options`.
std::unique_ptr<AtaDevice> Device(std::uint16_t tag, std::uint64_t sectors,
                                  const std::string& options = "") {
  const Parsed<AtaDeviceSetting> setting = ParseAtaDeviceSetting("disk.img" + options);
  EXPECT_TRUE(setting) << setting.error;
  SectorReader reader = [tag](std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out,
                              Copy) {
    for (std::size_t i = 0; i < std::size_t{count} * 256; ++i) {
      const std::uint16_t word = DiskWord(tag, lba + i / 256, i % 256);
      out[2 * i] = static_cast<std::uint8_t>(word);
      out[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    return SectorsRead{count, ReadStop::kNone};
  };
  Parsed<std::unique_ptr<AtaDevice>> device = MakeAtaDevice(*setting.value, sectors, reader);
  return std::move(*device.value);
}

IdeController Controller(std::unique_ptr<AtaDevice> pm, std::unique_ptr<AtaDevice> ps = nullptr,
                         std::unique_ptr<AtaDevice> sm = nullptr,
                         std::unique_ptr<AtaDevice> ss = nullptr) {
  return IdeController({std::move(pm), std::move(ps), std::move(sm), std::move(ss)});
}

// IDENTIFY DEVICE at `base` for the device `device_head` selects, as a program sends it;
// the words offered (at most 256).
std::vector<std::uint16_t> Identify(IdeController& ide, std::uint16_t base,
                                    std::uint8_t device_head) {
  ide.OutByte(base + 6, device_head);
  ide.OutByte(base + 7, 0xEC);
  std::vector<std::uint16_t> words;
  while (words.size() < 256 && (ide.InByte(base + 7) & kDrq) != 0)
    words.push_back(ide.InWord(base));
  return words;
}

// A one-sector LBA read at `base`; the words offered.
std::vector<std::uint16_t> ReadSector(IdeController& ide, std::uint16_t base,
                                      std::uint8_t device_bit, std::uint8_t lba) {
  ide.OutByte(base + 2, 1);
  ide.OutByte(base + 3, lba);
  ide.OutByte(base + 4, 0);
  ide.OutByte(base + 5, 0);
  ide.OutByte(base + 6, 0xE0 | device_bit);
  ide.OutByte(base + 7, 0x21);
  std::vector<std::uint16_t> words;
  while (words.size() < 256 && (ide.InByte(base + 7) & kDrq) != 0)
    words.push_back(ide.InWord(base));
  return words;
}

std::vector<std::uint16_t> Sector(std::uint16_t tag, std::uint64_t lba) {
  std::vector<std::uint16_t> words;
  for (std::size_t w = 0; w < 256; ++w) words.push_back(DiskWord(tag, lba, w));
  return words;
}

// Every register of `base` reads `byte`, the data register `word`.
void ExpectEveryRegister(IdeController& ide, std::uint16_t base, std::uint8_t byte,
                         std::uint16_t word) {
  for (std::uint16_t reg = 1; reg < 8; ++reg) {
    EXPECT_EQ(ide.InByte(base + reg), byte) << std::hex << base + reg;
  }
  EXPECT_EQ(ide.InWord(base), word) << std::hex << base;
}

TEST(IdeControllerTest, HandlesTheTwoCommandBlocksOnly) {
  const IdeController ide = Controller(nullptr);
  for (const std::uint16_t port : {0x1F0, 0x1F7, 0x170, 0x177})
    EXPECT_TRUE(ide.Handles(port)) << port;
  for (const std::uint16_t port : {0x1EF, 0x1F8, 0x16F, 0x178, 0x3F6, 0x376, 0x0F0, 0x9F0}) {
    EXPECT_FALSE(ide.Handles(port)) << port;
  }
}

TEST(IdeControllerTest, ChannelWithoutDevicesIsAnEmptyBus) {
  IdeController ide = Controller(nullptr, nullptr, Device(1, 1000));
  for (const std::uint8_t device_head : {0x00, 0x10}) {
    ide.OutByte(kPrimary + 2, 1);
    ide.OutByte(kPrimary + 6, device_head);
    ide.OutByte(kPrimary + 7, 0xEC);
    ExpectEveryRegister(ide, kPrimary, 0xFF, 0xFFFF);
  }
  EXPECT_EQ(ide.InByte(kPrimary), 0xFF);
  EXPECT_EQ(ide.InByte(0x1F8), 0xFF);
  EXPECT_EQ(ide.InWord(0x1F8), 0xFFFF);
}

TEST(IdeControllerTest, AbsentPositionAnswersZeroAndTakesNoCommands) {
  // The device fitted at `fitted` (0 master, 1 slave) of the secondary channel.
  for (const int fitted : {0, 1}) {
    const std::uint8_t present = fitted == 0 ? 0x00 : 0x10;
    const std::uint8_t absent = fitted == 0 ? 0x10 : 0x00;
    IdeController ide = fitted == 0 ? Controller(nullptr, nullptr, Device(1, 1000))
                                    : Controller(nullptr, nullptr, nullptr, Device(1, 1000));
    EXPECT_TRUE(Identify(ide, kSecondary, absent).empty()) << fitted;
    ExpectEveryRegister(ide, kSecondary, 0x00, 0x0000);
    // The command went to the absent position only: the fitted device did not run it.
    ide.OutByte(kSecondary + 6, present);
    EXPECT_EQ(ide.InByte(kSecondary + 7), kReady) << fitted;
    EXPECT_EQ(Identify(ide, kSecondary, present).size(), 256u) << fitted;
    ExpectEveryRegister(ide, kPrimary, 0xFF, 0xFFFF);
  }
}

TEST(IdeControllerTest, Bit4SelectsTheDeviceOnEitherChannel) {
  IdeController ide =
      Controller(Device(1, 1001), Device(2, 1002), Device(3, 1003), Device(4, 1004));
  struct Position {
    std::uint16_t base;
    std::uint8_t device_bit;
    std::uint16_t tag;
  };
  for (const Position& p : {Position{kPrimary, 0x00, 1}, Position{kPrimary, 0x10, 2},
                            Position{kSecondary, 0x00, 3}, Position{kSecondary, 0x10, 4}}) {
    const std::vector<std::uint16_t> words = Identify(ide, p.base, p.device_bit);
    ASSERT_EQ(words.size(), 256u) << p.tag;
    EXPECT_EQ(words[60], 1000 + p.tag);
    EXPECT_EQ(ReadSector(ide, p.base, p.device_bit, 7), Sector(p.tag, 7));
    EXPECT_EQ(ide.InByte(p.base + 7), kReady);
  }
}

TEST(IdeControllerTest, TaskFileReachesBothDevicesOfTheChannel) {
  IdeController ide = Controller(Device(1, 1000), Device(2, 1000));
  ide.OutByte(kPrimary + 6, 0x00);
  ide.OutByte(kPrimary + 2, 7);
  ide.OutByte(kPrimary + 3, 9);
  ide.OutByte(kPrimary + 6, 0x10);
  EXPECT_EQ(ide.InByte(kPrimary + 2), 7);
  EXPECT_EQ(ide.InByte(kPrimary + 3), 9);
  EXPECT_EQ(ide.InByte(kPrimary + 6), 0x10);
  EXPECT_EQ(ide.InWord(kPrimary + 2), 0x0907);  // a word read of two registers
}

TEST(IdeControllerTest, BusyDeviceKeepsTheChannel) {
  IdeController ide = Controller(Device(1, 1000, ",hang=1"), Device(2, 1000));
  ide.OutByte(kPrimary + 6, 0x00);
  ide.OutByte(kPrimary + 7, 0xEC);
  EXPECT_EQ(ide.InByte(kPrimary + 7), 0x80);
  ide.OutByte(kPrimary + 6, 0x10);
  EXPECT_EQ(ide.InByte(kPrimary + 7), 0x80);
  EXPECT_EQ(ide.InWord(kPrimary), 0x0000);
}

// ---- Devices from the environment ----

// A fresh folder holding disk.img: 100 sectors whose every byte is its sector number,
// plus a 20-byte tail of 'x': sector 100, whose other bytes read as zeros.
class IdeSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path() / "zandrel_ide_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    image_ = folder_ / "disk.img";
    std::ofstream out(image_, std::ios::binary);
    for (int sector = 0; sector < 100; ++sector) out << std::string(512, static_cast<char>(sector));
    out << std::string(20, 'x');
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  IdeController FromEnvironment(const std::map<std::string, std::string>& variables) {
    return IdeController(
        ReadIdeDeviceVariables([variables](const std::string& name) -> std::optional<std::string> {
          const auto found = variables.find(name);
          if (found == variables.end()) return std::nullopt;
          return found->second;
        }),
        errors_);
  }

  std::filesystem::path folder_;
  std::string image_;
  std::ostringstream errors_;
};

TEST_F(IdeSettingsTest, ImagesAreFittedAtTheirPositions) {
  IdeController ide =
      FromEnvironment({{"ZANDREL_PS", image_}, {"ZANDREL_SM", image_ + ",multiple=4"}});
  EXPECT_EQ(errors_.str(), "");
  const std::vector<std::uint16_t> slave = Identify(ide, kPrimary, 0x10);
  ASSERT_EQ(slave.size(), 256u);
  EXPECT_EQ(slave[60], 101);
  EXPECT_EQ(slave[47], 0x8010);
  EXPECT_EQ(ReadSector(ide, kPrimary, 0x10, 42), std::vector<std::uint16_t>(256, 0x2A2A));
  EXPECT_EQ(ide.InByte(kPrimary + 7), kReady);
  const std::vector<std::uint16_t> master = Identify(ide, kSecondary, 0x00);
  ASSERT_EQ(master.size(), 256u);
  EXPECT_EQ(master[47], 0x8004);
  // The last sector, 100, is partial; sector 101 does not exist.
  EXPECT_EQ(ReadSector(ide, kSecondary, 0x00, 99), std::vector<std::uint16_t>(256, 0x6363));
  std::vector<std::uint16_t> partial(256, 0x0000);
  std::fill_n(partial.begin(), 10, 0x7878);
  EXPECT_EQ(ReadSector(ide, kSecondary, 0x00, 100), partial);
  EXPECT_TRUE(ReadSector(ide, kSecondary, 0x00, 101).empty());
  EXPECT_EQ(ide.InByte(kSecondary + 1), 0x10);
  // The primary master and the secondary slave are absent.
  EXPECT_TRUE(Identify(ide, kPrimary, 0x00).empty());
  EXPECT_EQ(ide.InByte(kPrimary + 7), 0x00);
  EXPECT_TRUE(Identify(ide, kSecondary, 0x10).empty());
}

TEST_F(IdeSettingsTest, UnusableSettingIsReportedAndItsDeviceLeftOut) {
  const std::string missing = (folder_ / "missing.img").string();
  const std::string block = (folder_ / "identify.bin").string();
  std::ofstream(block, std::ios::binary) << std::string(100, '\0');
  const struct {
    std::string variable;
    std::string value;
    std::string line;  // what standard error must show
  } cases[] = {
      {"ZANDREL_PM", "", "zandrel: ZANDREL_PM=: no path; device left out\n"},
      {"ZANDREL_PS", missing,
       "zandrel: ZANDREL_PS=" + missing + ": cannot open \"" + missing +
           "\": No such file or directory; device left out\n"},
      {"ZANDREL_SM", image_ + ",turbo",
       "zandrel: ZANDREL_SM=" + image_ +
           ",turbo: option \"turbo\": unknown option; device left out\n"},
      {"ZANDREL_SS", image_ + ",multiple=300",
       "zandrel: ZANDREL_SS=" + image_ +
           ",multiple=300: option \"multiple=300\": 300 is out of range 0..255; device left out\n"},
      {"ZANDREL_PM", image_ + ",identify=" + block,
       "zandrel: ZANDREL_PM=" + image_ + ",identify=" + block + ": identify file \"" + block +
           "\": not 512 bytes long; device left out\n"},
      {"ZANDREL_PS", "a\tb\x01",
       "zandrel: ZANDREL_PS=a\\x09b\\x01: cannot open \"a\\x09b\\x01\": "
       "No such file or directory; device left out\n"},
  };
  for (const auto& c : cases) {
    errors_.str("");
    IdeController ide = FromEnvironment({{c.variable, c.value}});
    EXPECT_EQ(errors_.str(), c.line);
    // With no device left, the channel is an empty bus.
    const std::uint16_t base = c.variable[8] == 'P' ? kPrimary : kSecondary;
    EXPECT_EQ(ide.InByte(base + 7), 0xFF) << c.variable;
  }
}

TEST_F(IdeSettingsTest, UnusableSettingLeavesTheOtherDevices) {
  IdeController ide =
      FromEnvironment({{"ZANDREL_PM", image_ + ",chs=1/2"}, {"ZANDREL_PS", image_}});
  EXPECT_EQ(errors_.str(), "zandrel: ZANDREL_PM=" + image_ +
                               ",chs=1/2: option \"chs=1/2\": \"1/2\" "
                               "is not of the form cylinders/heads/sectors; device left out\n");
  EXPECT_EQ(ide.InByte(kPrimary + 7), 0x00);
  EXPECT_EQ(Identify(ide, kPrimary, 0x10).size(), 256u);
}

}  // namespace
}  // namespace zandrel
