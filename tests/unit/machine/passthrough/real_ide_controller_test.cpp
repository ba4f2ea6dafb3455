// The host's own IDE controller, on this host without touching a port: which channels
// /proc/ioports lets it use, at the first access and before every command, the lock against
// a second run, and the guard on the command register, against a port stub.
#include "machine/passthrough/real_ide_controller.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "machine/emulated/settings/complaint.h"

namespace zandrel {
namespace {

// /proc/ioports of the QEMU PC of tests/system/vm (Debian's kernel) before its PIIX IDE controller
// has a driver, as the guest showed it.
const std::string kPiixWithoutDriver =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0020-0021 : pic1\n"
    "  0040-0043 : timer0\n"
    "  0050-0053 : timer1\n"
    "  0060-0060 : keyboard\n"
    "  0064-0064 : keyboard\n"
    "  0070-0077 : rtc0\n"
    "  0080-008f : dma page reg\n"
    "  00a0-00a1 : pic2\n"
    "  00c0-00df : dma2\n"
    "  00f0-00ff : fpu\n"
    "  0170-0177 : 0000:00:01.1\n"
    "  01f0-01f7 : 0000:00:01.1\n"
    "  02f8-02ff : serial\n"
    "  0376-0376 : 0000:00:01.1\n"
    "  03d4-03d5 : cga\n"
    "  03f6-03f6 : 0000:00:01.1\n"
    "  03f8-03ff : serial\n"
    "  0510-051b : QEMU0002:00\n"
    "  0600-063f : 0000:00:01.3\n"
    "    0600-0603 : ACPI PM1a_EVT_BLK\n"
    "    0604-0605 : ACPI PM1a_CNT_BLK\n"
    "    0608-060b : ACPI PM_TMR\n"
    "  0700-070f : 0000:00:01.3\n"
    "0cf8-0cff : PCI conf1\n"
    "0d00-ffff : PCI Bus 0000:00\n"
    "  afe0-afe3 : ACPI GPE0_BLK\n"
    "  c000-c07f : 0000:00:02.0\n"
    "  c080-c0ff : 0000:00:03.0\n"
    "  c100-c10f : 0000:00:01.1\n";

// The same once ata_piix is loaded: its entries sit below the controller's.
const std::string kPiixWithDriver =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0020-0021 : pic1\n"
    "  0040-0043 : timer0\n"
    "  0050-0053 : timer1\n"
    "  0060-0060 : keyboard\n"
    "  0064-0064 : keyboard\n"
    "  0070-0077 : rtc0\n"
    "  0080-008f : dma page reg\n"
    "  00a0-00a1 : pic2\n"
    "  00c0-00df : dma2\n"
    "  00f0-00ff : fpu\n"
    "  0170-0177 : 0000:00:01.1\n"
    "    0170-0177 : ata_piix\n"
    "  01f0-01f7 : 0000:00:01.1\n"
    "    01f0-01f7 : ata_piix\n"
    "  02f8-02ff : serial\n"
    "  0376-0376 : 0000:00:01.1\n"
    "    0376-0376 : ata_piix\n"
    "  03d4-03d5 : cga\n"
    "  03f6-03f6 : 0000:00:01.1\n"
    "    03f6-03f6 : ata_piix\n"
    "  03f8-03ff : serial\n"
    "  0510-051b : QEMU0002:00\n"
    "  0600-063f : 0000:00:01.3\n"
    "    0600-0603 : ACPI PM1a_EVT_BLK\n"
    "    0604-0605 : ACPI PM1a_CNT_BLK\n"
    "    0608-060b : ACPI PM_TMR\n"
    "  0700-070f : 0000:00:01.3\n"
    "0cf8-0cff : PCI conf1\n"
    "0d00-ffff : PCI Bus 0000:00\n"
    "  afe0-afe3 : ACPI GPE0_BLK\n"
    "  c000-c07f : 0000:00:02.0\n"
    "  c080-c0ff : 0000:00:03.0\n"
    "  c100-c10f : 0000:00:01.1\n"
    "    c100-c10f : ata_piix\n";

// A virtual server without an IDE controller: bus windows only cover the legacy ports.
const std::string kNoController =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0070-0071 : rtc_cmos\n"
    "  03f8-03ff : serial\n"
    "0cf8-0cff : PCI conf1\n"
    "0d00-ffff : PCI Bus 0000:00\n";

// `lines` inside the bus window of the legacy ports, as every entry there stands.
std::string InBusWindow(const std::string& lines) {
  return "0000-0cf7 : PCI Bus 0000:00\n" + lines + "0cf8-0cff : PCI conf1\n";
}

// The controller's primary channel and its control port, with `below` under the channel.
std::string PrimaryWith(const std::string& below) {
  return InBusWindow("  01f0-01f7 : 0000:00:01.1\n" + below + "  03f6-03f6 : 0000:00:01.1\n");
}

TEST(ChannelRefusal, OnlyAControllerThatNoDriverHoldsIsUsed) {
  struct Case {
    std::string name;
    std::string ioports;
    std::uint16_t base;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"primary, no driver", kPiixWithoutDriver, 0x1F0, std::nullopt},
      {"secondary, no driver", kPiixWithoutDriver, 0x170, std::nullopt},
      {"primary, ata_piix", kPiixWithDriver, 0x1F0, "in use by ata_piix"},
      {"secondary, ata_piix", kPiixWithDriver, 0x170, "in use by ata_piix"},
      {"no controller", kNoController, 0x1F0, "no IDE controller reserves it in /proc/ioports"},
      {"empty text", "", 0x170, "no IDE controller reserves it in /proc/ioports"},
      {"controller alone", PrimaryWith(""), 0x1F0, std::nullopt},
      // A driver without a PCI controller above it, as legacy ISA drivers register.
      {"legacy driver", "01f0-01f7 : ide0\n", 0x1F0, "in use by ide0"},
      {"driver of part", PrimaryWith("    01f7-01f7 : pata_via\n"), 0x1F0, "in use by pata_via"},
      // A device reservation that does not cover all eight ports is not the channel's.
      {"part reserved", InBusWindow("  01f0-01f3 : 0000:00:01.1\n"), 0x1F0,
       "in use by 0000:00:01.1"},
      {"other address form", InBusWindow("  01f0-01f7 : 00:01.1\n"), 0x1F0, "in use by 00:01.1"},
      {"other channel only", InBusWindow("  0170-0177 : 0000:00:01.1\n"), 0x1F0,
       "no IDE controller reserves it in /proc/ioports"},
      // Whatever else claims the ports is a claim, whatever its name.
      {"nested PCI address", PrimaryWith("    01f0-01f7 : 0000:00:1f.2\n"), 0x1F0,
       "in use by 0000:00:1f.2"},
      {"driver named like a bus", PrimaryWith("    01f0-01f7 : PCI Bus 0000:00\n"), 0x1F0,
       "in use by PCI Bus 0000:00"},
      {"window with more on the line",
       "0000-0cf7 : PCI Bus 0000:00 ata_piix\n  01f0-01f7 : 0000:00:01.1\n", 0x1F0,
       "in use by PCI Bus 0000:00 ata_piix"},
      {"driver on the control port only",
       InBusWindow("  01f0-01f7 : 0000:00:01.1\n  03f6-03f6 : 0000:00:01.1\n"
                   "    03f6-03f6 : ata_piix\n"),
       0x1F0, "in use by ata_piix"},
      {"other device on the control port",
       InBusWindow("  01f0-01f7 : 0000:00:01.1\n  03f6-03f6 : 0000:00:02.0\n"), 0x1F0,
       "in use by 0000:00:02.0"},
      {"secondary's control port", InBusWindow("  0170-0177 : 0000:00:01.1\n  0376-0376 : ide1\n"),
       0x170, "in use by ide1"},
      // Every line must be one the kernel writes, or nothing below it can be trusted.
      {"tab indent", PrimaryWith("\t01f0-01f7 : ata_piix\n"), 0x1F0,
       "cannot parse /proc/ioports line \"\\x0901f0-01f7 : ata_piix\""},
      {"no blanks round the colon", PrimaryWith("    01f0-01f7:ata_piix\n"), 0x1F0,
       "cannot parse /proc/ioports line \"    01f0-01f7:ata_piix\""},
      {"no blank after the colon", PrimaryWith("    01f0-01f7 :ata_piix\n"), 0x1F0,
       "cannot parse /proc/ioports line \"    01f0-01f7 :ata_piix\""},
      {"nine digits", PrimaryWith("    0000001f0-0000001f7 : ata_piix\n"), 0x1F0,
       "cannot parse /proc/ioports line \"    0000001f0-0000001f7 : ata_piix\""},
      {"reversed range", PrimaryWith("    01f7-01f0 : ata_piix\n"), 0x1F0,
       "cannot parse /proc/ioports line \"    01f7-01f0 : ata_piix\""},
      {"odd indent", PrimaryWith("   01f0-01f7 : ata_piix\n"), 0x1F0,
       "cannot parse /proc/ioports line \"   01f0-01f7 : ata_piix\""},
      {"no name", PrimaryWith("    01f0-01f7 : \n"), 0x1F0,
       "cannot parse /proc/ioports line \"    01f0-01f7 : \""},
      {"empty line", PrimaryWith("\n"), 0x1F0, "cannot parse /proc/ioports line \"\""},
      {"two levels deeper", PrimaryWith("      01f0-01f7 : ata_piix\n"), 0x1F0,
       "cannot parse /proc/ioports line \"      01f0-01f7 : ata_piix\""},
      {"outside its parent", PrimaryWith("    01f0-01ff : ata_piix\n"), 0x1F0,
       "cannot parse /proc/ioports line \"    01f0-01ff : ata_piix\""},
      {"overlapping its sibling", PrimaryWith("  01f4-0200 : ata_piix\n"), 0x1F0,
       "cannot parse /proc/ioports line \"  01f4-0200 : ata_piix\""},
      {"indented first line", "  01f0-01f7 : 0000:00:01.1\n", 0x1F0,
       "cannot parse /proc/ioports line \"  01f0-01f7 : 0000:00:01.1\""},
      {"last line unended", "01f0-01f7 : 0000:00:01.1\n  01f0-01f7 : ata", 0x1F0,
       "cannot parse /proc/ioports line \"  01f0-01f7 : ata\""},
      // Far from the channel still counts: a line that does not parse refuses both.
      {"far line", kPiixWithoutDriver + "  e000-e0ff :\x1b[31m\n", 0x170,
       "cannot parse /proc/ioports line \"  e000-e0ff :\\x1B[31m\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChannelRefusal(c.ioports, c.base), c.refusal);
  }
}

// Records every port access; grants or refuses ioperm as told.
struct PortStub final : PortAccess {
  std::vector<std::uint16_t> permitted;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
  std::vector<std::uint16_t> reads;
  std::optional<std::string> refuse;

  std::optional<std::string> Permit(std::uint16_t base) override {
    if (!refuse) permitted.push_back(base);
    return refuse;
  }
  std::uint8_t In8(std::uint16_t port) override {
    reads.push_back(port);
    return 0x50;
  }
  void Out8(std::uint16_t port, std::uint8_t value) override { writes.emplace_back(port, value); }
  std::uint16_t In16(std::uint16_t port) override {
    reads.push_back(port);
    return 0x1234;
  }
};

// /proc/ioports as the stub reader gives it, and how often it was read.
struct IoportsStub {
  std::string text;
  std::optional<std::string> error;  // the reason it cannot be read, when set
  int reads = 0;
};

struct RealIdeControllerTest : ::testing::Test {
  PortStub* stub = nullptr;
  std::ostringstream errors;
  std::shared_ptr<IoportsStub> ioports = std::make_shared<IoportsStub>();
  std::string lock_folder;  // a folder of this test's own

  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "real_ide_controller_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    lock_folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(lock_folder); }

  RealIdeController Make(std::string text, std::optional<std::string> refuse = {},
                         std::optional<std::string> read_error = {}) {
    ioports->text = std::move(text);
    ioports->error = std::move(read_error);
    auto ports = std::make_unique<PortStub>();
    ports->refuse = std::move(refuse);
    stub = ports.get();
    return RealIdeController(
        [state = ioports](std::string& out) -> std::optional<std::string> {
          ++state->reads;
          if (state->error) return state->error;
          out = state->text;
          return std::nullopt;
        },
        std::move(ports), lock_folder,
        // Each channel left out as one line, as the emulated PC writes it.
        [this](std::string_view reason, std::string_view outcome) {
          Complain(errors, "ZANDREL_IDE=host", reason, outcome);
        });
  }
};

TEST_F(RealIdeControllerTest, UsableChannelReachesThePortsAndOnlyReadingCommandsAreWritten) {
  RealIdeController host = Make(kPiixWithoutDriver);
  EXPECT_EQ(host.InByte(0x1F7), 0x50);
  host.OutByte(0x1F6, 0xE0);
  host.OutByte(0x1F7, 0xEC);
  host.OutByte(0x1F7, 0x20);
  host.OutByte(0x1F7, 0x21);
  EXPECT_EQ(host.InWord(0x1F0), 0x1234);
  EXPECT_EQ(stub->permitted, std::vector<std::uint16_t>{0x1F0});
  EXPECT_EQ(stub->writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{
                              {0x1F6, 0xE0}, {0x1F7, 0xEC}, {0x1F7, 0x20}, {0x1F7, 0x21}}));
  EXPECT_EQ(errors.str(), "");

  // WRITE SECTORS is never written: the channel is left out from then on.
  host.OutByte(0x1F7, 0x30);
  EXPECT_EQ(host.InByte(0x1F7), 0xFF);
  EXPECT_EQ(host.InWord(0x1F0), 0xFFFF);
  host.OutByte(0x1F2, 0x01);
  EXPECT_EQ(stub->writes.size(), 4u);
  EXPECT_EQ(errors.str(),
            "zandrel: ZANDREL_IDE=host: channel 1F0h-1F7h: command 30h not written (only ECh, "
            "20h and 21h are); channel left out\n");
  // The other channel is checked for itself.
  EXPECT_EQ(host.InByte(0x177), 0x50);
  EXPECT_EQ(stub->permitted, (std::vector<std::uint16_t>{0x1F0, 0x170}));
}

TEST_F(RealIdeControllerTest, RefusedChannelsTouchNoPortAndAreToldOnce) {
  struct Case {
    std::string name;
    std::string ioports;
    std::optional<std::string> read_error;
    std::optional<std::string> refuse;
    std::string line;
  };
  const Case cases[] = {
      {"driver", kPiixWithDriver, std::nullopt, std::nullopt,
       "zandrel: ZANDREL_IDE=host: channel 170h-177h: in use by ata_piix; channel left out\n"},
      {"no controller", kNoController, std::nullopt, std::nullopt,
       "zandrel: ZANDREL_IDE=host: channel 170h-177h: no IDE controller reserves it in "
       "/proc/ioports; channel left out\n"},
      {"line that does not parse", kPiixWithoutDriver + "\tffff-ffff : x\n", std::nullopt,
       std::nullopt,
       "zandrel: ZANDREL_IDE=host: channel 170h-177h: cannot parse /proc/ioports line "
       "\"\\x09ffff-ffff : x\"; channel left out\n"},
      {"unreadable", "", "cannot read /proc/ioports: Permission denied", std::nullopt,
       "zandrel: ZANDREL_IDE=host: channel 170h-177h: cannot read /proc/ioports: Permission "
       "denied; channel left out\n"},
      {"ioperm refused", kPiixWithoutDriver, std::nullopt, "ioperm: Operation not permitted",
       "zandrel: ZANDREL_IDE=host: channel 170h-177h: ioperm: Operation not permitted; "
       "channel left out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.str("");
    RealIdeController host = Make(c.ioports, c.refuse, c.read_error);
    EXPECT_EQ(host.InByte(0x177), 0xFF);
    host.OutByte(0x176, 0x10);
    host.OutByte(0x177, 0xEC);
    EXPECT_EQ(host.InWord(0x170), 0xFFFF);
    EXPECT_TRUE(stub->writes.empty());
    EXPECT_TRUE(stub->reads.empty());
    EXPECT_EQ(errors.str(), c.line);
  }
}

// The QEMU text with a driver on 3F6h alone.
std::string WithControlDriver() {
  std::string text = kPiixWithoutDriver;
  const std::string control = "  03f6-03f6 : 0000:00:01.1\n";
  return text.insert(text.find(control) + control.size(), "    03f6-03f6 : ata_piix\n");
}

TEST_F(RealIdeControllerTest, AClaimBeforeACommandLeavesTheChannelBusyAndUntouched) {
  struct Case {
    std::string name;
    std::string ioports;
    std::optional<std::string> read_error;
    std::string reason;
  };
  const Case cases[] = {
      {"driver loaded", kPiixWithDriver, std::nullopt, "in use by ata_piix"},
      {"driver on the control port only", WithControlDriver(), std::nullopt, "in use by ata_piix"},
      {"line that does not parse", kPiixWithoutDriver + "  01f0-01f7 :libata\n", std::nullopt,
       "cannot parse /proc/ioports line \"  01f0-01f7 :libata\""},
      {"unreadable", "", "cannot read /proc/ioports: Input/output error",
       "cannot read /proc/ioports: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.str("");
    ioports->reads = 0;
    RealIdeController host = Make(kPiixWithoutDriver);
    EXPECT_EQ(host.InByte(0x1F7), 0x50);
    EXPECT_EQ(ioports->reads, 1);
    host.OutByte(0x1F6, 0x00);
    host.OutByte(0x1F7, 0xEC);  // read again before every command, and only then
    EXPECT_EQ(host.InWord(0x1F0), 0x1234);
    host.OutByte(0x1F2, 0x08);
    host.OutByte(0x1F6, 0xE0);
    EXPECT_EQ(ioports->reads, 2);
    host.OutByte(0x1F7, 0x21);
    EXPECT_EQ(ioports->reads, 3);
    EXPECT_EQ(errors.str(), "");

    ioports->text = c.ioports;
    ioports->error = c.read_error;
    const std::size_t writes = stub->writes.size();
    const std::size_t reads = stub->reads.size();
    host.OutByte(0x1F7, 0x21);
    EXPECT_EQ(errors.str(), "zandrel: ZANDREL_IDE=host: channel 1F0h-1F7h: " + c.reason +
                                "; channel left out during the run: it answers busy until the "
                                "disk time-out\n");
    // From then on nothing reaches the channel, and every read shows BSY.
    for (const std::uint16_t port : {0x1F7, 0x1F1, 0x1F6}) EXPECT_EQ(host.InByte(port), 0x80);
    EXPECT_EQ(host.InWord(0x1F0), 0x8080);
    host.OutByte(0x1F6, 0x10);
    host.OutByte(0x1F7, 0xEC);
    EXPECT_EQ(stub->writes.size(), writes);
    EXPECT_EQ(stub->reads.size(), reads);
    EXPECT_EQ(ioports->reads, 4);
    EXPECT_EQ(stub->writes.back(), (std::pair<std::uint16_t, std::uint8_t>{0x1F7, 0x21}));
  }
}

// A second controller on the same lock folder stands for a second run: it may not use the
// channel that the first holds.
TEST_F(RealIdeControllerTest, OneRunAtATimeUsesAChannel) {
  const std::string lock = lock_folder + "/zandrel-ide-1f0.lock";
  {
    RealIdeController first = Make(kPiixWithoutDriver);
    PortStub* first_ports = stub;
    EXPECT_EQ(first.InByte(0x1F7), 0x50);
    RealIdeController second = Make(kPiixWithoutDriver);
    EXPECT_EQ(second.InByte(0x1F7), 0xFF);
    second.OutByte(0x1F7, 0xEC);
    EXPECT_TRUE(stub->writes.empty());
    EXPECT_TRUE(stub->reads.empty());
    EXPECT_EQ(errors.str(),
              "zandrel: ZANDREL_IDE=host: channel 1F0h-1F7h: another run holds the lock " + lock +
                  "; channel left out\n");
    // The other channel has a lock of its own; the first run goes on.
    EXPECT_EQ(second.InByte(0x177), 0x50);
    first.OutByte(0x1F7, 0xEC);
    EXPECT_EQ(first_ports->writes.size(), 1u);
  }
  // Both gone, the lock is free again; a channel refused by the kernel leaves it free too.
  errors.str("");
  {
    RealIdeController refused = Make(kPiixWithoutDriver, "ioperm: Operation not permitted");
    EXPECT_EQ(refused.InByte(0x1F7), 0xFF);
    RealIdeController third = Make(kPiixWithoutDriver);
    EXPECT_EQ(third.InByte(0x1F7), 0x50);
    EXPECT_EQ(errors.str(),
              "zandrel: ZANDREL_IDE=host: channel 1F0h-1F7h: ioperm: Operation not permitted; "
              "channel left out\n");
  }
  // The lock file stays, and its bytes are never touched.
  std::ofstream(lock) << "kept";
  {
    RealIdeController fourth = Make(kPiixWithoutDriver);
    EXPECT_EQ(fourth.InByte(0x1F7), 0x50);
  }
  std::ifstream kept(lock);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

TEST_F(RealIdeControllerTest, ALockThatCannotBeTakenRefusesTheChannel) {
  const std::string missing = lock_folder + "/missing";
  const std::string lock = lock_folder + "/zandrel-ide-1f0.lock";
  const std::string target = lock_folder + "/target";
  std::ofstream(target) << "target";
  struct Case {
    std::string name;
    std::function<void()> plant;  // what stands at the lock's name
    std::string folder;
    std::string reason;
  };
  const Case cases[] = {
      {"no lock folder", [] {}, missing,
       "cannot open the lock " + missing + "/zandrel-ide-1f0.lock: No such file or directory"},
      {"symbolic link", [&] { std::filesystem::create_symlink(target, lock); }, lock_folder,
       "cannot open the lock " + lock + ": Too many levels of symbolic links"},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, lock_folder,
       "the lock " + lock + " is not a regular file"},
      {"folder", [&] { std::filesystem::create_directory(lock); }, lock_folder,
       "cannot open the lock " + lock + ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(lock);
    c.plant();
    errors.str("");
    const std::string folder = lock_folder;
    lock_folder = c.folder;
    RealIdeController host = Make(kPiixWithoutDriver);
    lock_folder = folder;
    EXPECT_EQ(host.InByte(0x1F7), 0xFF);
    EXPECT_TRUE(stub->reads.empty());
    EXPECT_TRUE(stub->permitted.empty());
    EXPECT_EQ(errors.str(),
              "zandrel: ZANDREL_IDE=host: channel 1F0h-1F7h: " + c.reason + "; channel left out\n");
  }
  std::ifstream kept(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "target");
}

TEST_F(RealIdeControllerTest, PortsOfNoChannelAreNeverReached) {
  RealIdeController host = Make(kPiixWithoutDriver);
  for (const std::uint16_t port : {0x1EF, 0x1F8, 0x3F6, 0x16F, 0x178, 0x80}) {
    EXPECT_EQ(host.InByte(port), 0xFF);
    host.OutByte(port, 0x30);
    EXPECT_EQ(host.InWord(port), 0xFFFF);
  }
  EXPECT_TRUE(stub->permitted.empty());
  EXPECT_TRUE(stub->writes.empty());
  EXPECT_TRUE(stub->reads.empty());
}

TEST_F(RealIdeControllerTest, TheIoportsFileIsReadWholeAtEveryCall) {
  const auto read_all = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Longer than one read of the kernel's file, and shorter the second time.
  const std::string path = lock_folder + "/ioports";
  std::string lines;
  for (int i = 1000; i < 1400; ++i) {
    lines += "  " + std::to_string(i) + "-" + std::to_string(i) + " : x\n";
  }
  std::ofstream(path) << lines;
  const RealIdeController::IoportsReader read_file = ProcIoportsReader(path);
  std::string text = "left over";
  EXPECT_EQ(read_file(text), std::nullopt);
  EXPECT_EQ(text, lines);
  std::ofstream(path) << "0000-ffff : PCI Bus 0000:00\n";
  EXPECT_EQ(read_file(text), std::nullopt);
  EXPECT_EQ(text, "0000-ffff : PCI Bus 0000:00\n");

  const RealIdeController::IoportsReader read_proc = ProcIoportsReader();
  EXPECT_EQ(read_proc(text), std::nullopt);
  EXPECT_EQ(text, read_all("/proc/ioports"));

  EXPECT_EQ(ProcIoportsReader(lock_folder + "/none")(text),
            "cannot read " + lock_folder + "/none: No such file or directory");
}

}  // namespace
}  // namespace zandrel
