// The host's own IDE controller, on this host without touching a port: which channels
// /proc/ioports lets it use, and the guard on the command register, against a port stub.
#include "machine/ide/host_controller.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

// /proc/ioports of a QEMU PC whose PIIX IDE controller no driver holds.
const std::string kPiixWithoutDriver =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0020-0021 : pic1\n"
    "  0060-0060 : keyboard\n"
    "  0170-0177 : 0000:00:01.1\n"
    "  01f0-01f7 : 0000:00:01.1\n"
    "  0376-0376 : 0000:00:01.1\n"
    "  03c0-03df : vga+\n"
    "  03f6-03f6 : 0000:00:01.1\n"
    "  03f8-03ff : serial\n"
    "0cf8-0cff : PCI conf1\n"
    "0d00-ffff : PCI Bus 0000:00\n"
    "  c000-c00f : 0000:00:01.1\n";

// The same with ata_piix loaded: its entries sit below the controller's.
const std::string kPiixWithDriver =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0170-0177 : 0000:00:01.1\n"
    "    0170-0177 : ata_piix\n"
    "  01f0-01f7 : 0000:00:01.1\n"
    "    01f0-01f7 : ata_piix\n"
    "  03f6-03f6 : 0000:00:01.1\n"
    "    03f6-03f6 : ata_piix\n"
    "0d00-ffff : PCI Bus 0000:00\n";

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
  // The window is the outermost level, so each line passed in has to begin with two blanks, or
  // four for a child of such a line, and end with a line feed.
  return "0000-0cf7 : PCI Bus 0000:00\n" + lines + "0cf8-0cff : PCI conf1\n";
}

// The controller's primary channel and its control port, with `below` under the channel.
std::string PrimaryWith(const std::string& below) {
  // The text goes between the two claims, so a line with four blanks becomes a child of the
  // channel and one with two blanks its sibling. An empty string leaves the plain pair of claims
  // of a controller that no driver holds.
  return InBusWindow("  01f0-01f7 : 0000:00:01.1\n" + below + "  03f6-03f6 : 0000:00:01.1\n");
}

TEST(ChannelRefusal, OnlyAControllerThatNoDriverHoldsIsUsed) {
  struct Case {
    std::string name;
    std::string ioports;
    // The first of the channel's eight ports. The control port that is judged with it lies 206h
    // higher: 3F6h for 1F0h and 376h for 170h.
    std::uint16_t base;
    // nullopt means that the channel may be used; otherwise this is the reason as it appears in
    // the message.
    std::optional<std::string> refusal;
  };
  // A channel is usable when a PCI device address claims all its eight ports and nothing else
  // claims any of them or the control port. 01f0-01f3 covers four of eight, so its owner counts as
  // a stranger. A bus window is no claim, but only at the outer level and with nothing more on its
  // line. Depth is two blanks a level, one level at a time, and a child must lie inside its
  // parent: 01f0-01ff does not fit in 01f0-01f7. Siblings must not overlap, as 01f4-0200 does.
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
  // Holds only the bases that were granted, so a refused request leaves this list empty.
  std::vector<std::uint16_t> permitted;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
  std::vector<std::uint16_t> reads;
  // The reason that Permit answers with; unset, permission is granted.
  std::optional<std::string> refuse;

  std::optional<std::string> Permit(std::uint16_t base) override {
    if (!refuse) permitted.push_back(base);
    return refuse;
  }
  // 50h differs from FFh, the answer of a channel left out, and from 80h, that of a channel shown
  // as busy. The value alone thus tells a test whether a read reached the ports.
  std::uint8_t In8(std::uint16_t port) override {
    reads.push_back(port);
    return 0x50;
  }
  void Out8(std::uint16_t port, std::uint8_t value) override { writes.emplace_back(port, value); }
  // Chosen apart from FFFFh and 8080h for the same reason as the byte above.
  std::uint16_t In16(std::uint16_t port) override {
    reads.push_back(port);
    return 0x1234;
  }
};

struct HostControllerTest : ::testing::Test {
  PortStub* stub = nullptr;
  std::ostringstream errors;

  HostIdeController Make(Parsed<std::string> ioports, std::optional<std::string> refuse = {}) {
    auto ports = std::make_unique<PortStub>();
    ports->refuse = std::move(refuse);
    stub = ports.get();
    return HostIdeController([ioports] { return ioports; }, std::move(ports), errors);
  }
};

// Follows a channel from its first access to a command that the guard rejects. The check and the
// request for permission happen at the first access, a read here, and the accesses after it reach
// the stub directly apart from the guard on the command register.
TEST_F(HostControllerTest, UsableChannelReachesThePortsAndOnlyReadingCommandsAreWritten) {
  HostIdeController host = Make(kPiixWithoutDriver);
  EXPECT_EQ(host.InByte(0x1F7), 0x50);
  host.OutByte(0x1F6, 0xE0);
  host.OutByte(0x1F7, 0xEC);
  host.OutByte(0x1F7, 0x20);
  host.OutByte(0x1F7, 0x21);
  EXPECT_EQ(host.InWord(0x1F0), 0x1234);
  // Permission was asked once, at the first read, and not again for the six accesses that
  // followed.
  EXPECT_EQ(stub->permitted, std::vector<std::uint16_t>{0x1F0});
  EXPECT_EQ(stub->writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{
                              {0x1F6, 0xE0}, {0x1F7, 0xEC}, {0x1F7, 0x20}, {0x1F7, 0x21}}));
  EXPECT_EQ(errors.str(), "");

  // WRITE SECTORS is never written: the channel is left out from then on.
  host.OutByte(0x1F7, 0x30);
  // A rejected command leaves the channel reading as an empty bus, FFh. That differs from a claim
  // found before a command, which makes it read as busy, 80h.
  EXPECT_EQ(host.InByte(0x1F7), 0xFF);
  EXPECT_EQ(host.InWord(0x1F0), 0xFFFF);
  host.OutByte(0x1F2, 0x01);
  // Still the four writes from before: neither the command 30h nor the later write to 1F2h, a
  // harmless register otherwise, got through.
  EXPECT_EQ(stub->writes.size(), 4u);
  EXPECT_EQ(errors.str(),
            "zandrel: ZANDREL_IDE=host: channel 1F0h-1F7h: command 30h not written (only ECh, "
            "20h and 21h are); channel left out\n");
  // The other channel is checked for itself.
  EXPECT_EQ(host.InByte(0x177), 0x50);
  EXPECT_EQ(stub->permitted, (std::vector<std::uint16_t>{0x1F0, 0x170}));
}

TEST_F(HostControllerTest, RefusedChannelsTouchNoPortAndAreToldOnce) {
  struct Case {
    std::string name;
    Parsed<std::string> ioports;
    std::optional<std::string> refuse;
    std::string line;
  };
  const Case cases[] = {
      {"driver", kPiixWithDriver, std::nullopt,
       "zandrel: ZANDREL_IDE=host: channel 170h-177h: in use by ata_piix; channel left out\n"},
      {"no controller", kNoController, std::nullopt,
       "zandrel: ZANDREL_IDE=host: channel 170h-177h: no IDE controller reserves it in "
       "/proc/ioports; channel left out\n"},
      {"unreadable", SettingError{"cannot read /proc/ioports: Permission denied"}, std::nullopt,
       "zandrel: ZANDREL_IDE=host: channel 170h-177h: cannot read /proc/ioports: Permission "
       "denied; channel left out\n"},
      {"ioperm refused", kPiixWithoutDriver, "ioperm: Operation not permitted",
       "zandrel: ZANDREL_IDE=host: channel 170h-177h: ioperm: Operation not permitted; "
       "channel left out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.str("");
    HostIdeController host = Make(c.ioports, c.refuse);
    EXPECT_EQ(host.InByte(0x177), 0xFF);
    host.OutByte(0x176, 0x10);
    host.OutByte(0x177, 0xEC);
    EXPECT_EQ(host.InWord(0x170), 0xFFFF);
    EXPECT_TRUE(stub->writes.empty());
    EXPECT_TRUE(stub->reads.empty());
    EXPECT_EQ(errors.str(), c.line);
  }
}

TEST_F(HostControllerTest, PortsOfNoChannelAreNeverReached) {
  HostIdeController host = Make(kPiixWithoutDriver);
  // The first four test the edges: 1EFh and 1F8h around the primary channel, with 16Fh and 178h
  // around the secondary one. The control port 3F6h is judged with its channel, but it cannot be
  // reached through this class either.
  for (const std::uint16_t port : {0x1EF, 0x1F8, 0x3F6, 0x16F, 0x178, 0x80}) {
    EXPECT_EQ(host.InByte(port), 0xFF);
    host.OutByte(port, 0x30);
    EXPECT_EQ(host.InWord(port), 0xFFFF);
  }
  // Not even permission was asked: such a port is turned away before any channel is checked.
  EXPECT_TRUE(stub->permitted.empty());
  EXPECT_TRUE(stub->writes.empty());
  EXPECT_TRUE(stub->reads.empty());
}

}  // namespace
}  // namespace zandrel
