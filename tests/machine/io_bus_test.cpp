// The direct port path must answer exactly as the controller does: the same scripted and
// random port traffic through an IoBus and straight through a twin controller.
#include "machine/io_bus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "machine/ata_device.h"
#include "machine/ide_controller.h"
#include "machine/tick_timer.h"

namespace zandrel {
namespace {

// Sends identical port traffic to two identically built controllers, one directly and one through
// an IoBus, and requires each read to give the same value on both sides. Twins holds the pair and
// can route the bus side through an IoSession. Scripted commands cover errors, cut-short transfers
// and absent devices; random traffic then mixes registers, channels and session lifetimes. Since
// reads can change device state, both sides must see every access exactly once and in the same
// order.
std::unique_ptr<AtaDevice> Device(std::uint64_t sectors, const std::string& options) {
  const Parsed<AtaDeviceSetting> setting = ParseAtaDeviceSetting("disk.img" + options);
  EXPECT_TRUE(setting) << setting.error;
  SectorReader reader = [](std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out) {
    // Bytes vary with both sector and offset, so a shifted or repeated transfer shows up. For lba
    // 10 and i 513 the value is 11 * 131 + 513 * 7 = 5032, stored as 168.
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<std::uint8_t>((lba + i / 512) * 131 + i * 7);
    }
    return count > 0;
  };
  return std::move(*MakeAtaDevice(*setting.value, sectors, reader).value);
}

IdeController Controller() {
  // The script below relies on these settings: bad sectors 77 and 300 to 302, 20000 sectors on the
  // first device, a multiple count of 4 on the second, and no fourth device.
  return IdeController({Device(20000, ",bad=77:300-302"), Device(5000, ",multiple=4"),
                        Device(3000, ",nocurrent"), nullptr});
}

struct Twins {
  IdeController direct = Controller();
  // Has to be declared before bus, whose initializer refers to it.
  IdeController behind = Controller();
  std::function<void()> handler;
  IoBus bus{behind, std::chrono::milliseconds(1000), handler};
  // While set, the bus is used through this session instead of access by access.
  std::unique_ptr<IoSession> session;

  void Out(std::uint16_t port, std::uint8_t value) {
    direct.OutByte(port, value);
    if (session) {
      session->OutByte(port, value);
    } else {
      bus.OutByte(port, value);
    }
  }
  void ExpectIn(std::uint16_t port, const std::string& where) {
    // One read on each side per call: a data read moves the transfer on, so an extra read would
    // put the twins out of step.
    const std::uint8_t value = session ? session->InByte(port) : bus.InByte(port);
    ASSERT_EQ(direct.InByte(port), value) << where << " InByte " << port;
  }
  void ExpectInWord(std::uint16_t port, const std::string& where) {
    const std::uint16_t value = session ? session->InWord(port) : bus.InWord(port);
    ASSERT_EQ(direct.InWord(port), value) << where << " InWord " << port;
  }
  // A READ SECTORS as the program sends it, every word read after a status read.
  void Read(std::uint16_t base, std::uint8_t device_head, std::uint32_t lba, std::uint8_t count,
            int words, const std::string& where) {
    // Only 24 address bits go out here; any higher ones would have to be in device_head. LBA 19998
    // is 0x4E1E, sent as 0x1E, 0x4E, 0x00.
    Out(base + 2, count);
    Out(base + 3, static_cast<std::uint8_t>(lba));
    Out(base + 4, static_cast<std::uint8_t>(lba >> 8));
    Out(base + 5, static_cast<std::uint8_t>(lba >> 16));
    Out(base + 6, device_head);
    Out(base + 7, 0x21);
    // The number of words is independent of count, so a caller can stop early or read on after an
    // error; those reads must agree too.
    for (int i = 0; i < words; ++i) {
      ExpectIn(base + 7, where);
      ExpectInWord(base, where);
    }
    ExpectIn(base + 7, where);
    ExpectIn(base + 1, where);
  }
};

// The same traffic access by access, in one session, and in a session per command.
void ProgramTraffic(Twins& t, bool session_per_command) {
  const auto command = [&] {
    if (session_per_command) {
      // Assignment alone would construct the new session while the old one was still alive.
      t.session.reset();  // the last command's session ends first
      t.session = std::make_unique<IoSession>(t.bus);
    }
  };
  command();
  t.Read(0x1F0, 0xE0, 10, 8, 8 * 256, "eight sectors");
  command();
  // Reads LBA 70 to 77, so the bad sector is the last of the eight.
  t.Read(0x1F0, 0xE0, 70, 8, 8 * 256, "bad sector inside");
  command();
  t.Read(0x1F0, 0xE0, 299, 3, 3 * 256, "bad sectors after the first");
  command();
  // Only 19998 and 19999 exist, so the command runs off the end after two sectors.
  t.Read(0x1F0, 0xE0, 19998, 8, 8 * 256, "past the end");
  command();
  t.Read(0x1F0, 0xF0, 5, 4, 4 * 256, "the slave");
  command();
  // Takes 100 words and leaves the block unfinished, so the next command arrives on a channel with
  // data still pending.
  t.Read(0x1F0, 0xF0, 5, 8, 100, "more than its multiple count, cut short");
  command();
  t.Read(0x1F0, 0xE0, 100, 2, 300, "a new command in the middle of a block");
  command();
  // 0xA0 lacks the LBA bit 0x40, so the registers mean cylinder 0, head 0, sector 1.
  t.Read(0x170, 0xA0, 1, 1, 256, "CHS on the other channel");
  command();
  t.Read(0x170, 0xB0, 1, 1, 10, "the absent position");
  command();
  t.Out(0x1F6, 0xE0);
  t.Out(0x1F7, 0xEC);
  // Four reads more than the 256 words of IDENTIFY, to compare what follows the end of the data.
  for (int i = 0; i < 260; ++i) {
    t.ExpectIn(0x1F7, "identify");
    t.ExpectInWord(0x1F0, "identify");
  }
}

TEST(IoBusTest, ProgramTrafficAnswersAsTheController) {
  Twins access_by_access;
  ProgramTraffic(access_by_access, false);
  Twins one_session;
  one_session.session = std::make_unique<IoSession>(one_session.bus);
  ProgramTraffic(one_session, false);
  Twins session_per_command;
  ProgramTraffic(session_per_command, true);
}

TEST(IoBusTest, RandomTrafficAnswersAsTheController) {
  Twins t;
  // The fixed seed lets a failing step number be reached again by rerunning the same build.
  std::mt19937 random(20261222);
  const std::uint16_t bases[] = {0x1F0, 0x170};
  for (int step = 0; step < 200000; ++step) {
    const std::uint16_t base = bases[random() % 2];
    const int kind = static_cast<int>(random() % 16);
    const std::uint16_t reg = static_cast<std::uint16_t>(random() % 8);
    const std::string where = "step " + std::to_string(step);
    // Sessions of any length come and go between the accesses.
    if (random() % 64 == 0) {
      t.session.reset();
      // Half of the time no new session is made, and accesses go straight to the bus until the
      // next change.
      if (random() % 2 == 0) t.session = std::make_unique<IoSession>(t.bus);
    }
    // One access in 16 is a register write, five are register reads and ten are data reads, so
    // transfers often get well under way before a new command.
    if (kind == 0) {
      std::uint8_t value = static_cast<std::uint8_t>(random());
      if (reg == 7) value = (random() % 4 == 0) ? 0xEC : 0x21;
      if (reg == 6) value = static_cast<std::uint8_t>(0xA0 | (random() % 2 ? 0x40 : 0) |
                                                      (random() % 2 ? 0x10 : 0) | random() % 4);
      // Small values keep many addresses useful: with the higher bits zero, LBAs reach 2 * 256 +
      // 255 = 767, which takes in the bad sectors, while a nonzero register 5 gives 65536 or more,
      // past the end of every disk.
      if (reg == 4 || reg == 5) value = static_cast<std::uint8_t>(random() % 3);
      t.Out(base + reg, value);
    } else if (kind < 6) {
      t.ExpectIn(base + reg, where);
    } else {
      t.ExpectInWord(base, where);
    }
    // A fatal assertion leaves only the helper it is in, so the loop must stop itself; once the
    // twins differ, later steps prove nothing.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zandrel
