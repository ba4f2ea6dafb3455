// The emulated PC as the program meets it: interrupt answers, ports, timer, console, command
// tail, environment, settings errors and the process exit.
#include "machine/emulated/emulated_pc.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

auto Fields(const Registers& r) {
  return std::tuple(r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.flags, r.ds, r.es);
}

// Registers with a distinct value in every word, so a change anywhere shows.
Registers Marked(std::uint16_t ax) {
  Registers regs;
  regs.ax = ax;
  regs.bx = 0x1234;
  regs.cx = 0x2345;
  regs.dx = 0x3456;
  regs.bp = 0x4567;
  regs.si = 0x5678;
  regs.di = 0x6789;
  regs.flags = 0x0202;
  regs.ds = 0x789A;
  regs.es = 0x89AB;
  return regs;
}

// A fresh folder holding the disk image that ZANDREL_DISK1 always names (64 sectors,
// sector 3 filled with 5Ah, every other byte 0), so no PC made here looks at the host's
// disks, and the file that stands for the screen.
class EmulatedPcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "zandrel_pc_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::vector<char> image(64 * 512, 0);
    std::fill(image.begin() + 3 * 512, image.begin() + 4 * 512, '\x5A');
    std::ofstream(folder_ / "disk.img", std::ios::binary).write(image.data(), image.size());
    console_fd_ = open((folder_ / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(console_fd_, 0);
  }
  void TearDown() override {
    close(console_fd_);
    fs::remove_all(folder_);
  }

  std::unique_ptr<Machine> Make(std::map<std::string, std::string> environment,
                                std::vector<std::string> arguments = {}) {
    environment.emplace("ZANDREL_DISK1", (folder_ / "disk.img").string());
    return MakeEmulatedPc(Host(environment, std::move(arguments)));
  }

  // The host of a PC: `environment` as it stands, `arguments`, errors_ and the screen file.
  EmulatedPcHost Host(const std::map<std::string, std::string>& environment,
                      std::vector<std::string> arguments = {}) {
    EmulatedPcHost host;
    host.environment = [environment](const std::string& name) -> std::optional<std::string> {
      const auto found = environment.find(name);
      if (found == environment.end()) return std::nullopt;
      return found->second;
    };
    host.arguments = std::move(arguments);
    host.errors = &errors_;
    host.console_fd = console_fd_;
    return host;
  }

  std::string Screen() const {
    std::ifstream in(folder_ / "screen", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder_;
  int console_fd_ = -1;
  std::ostringstream errors_;
};

TEST_F(EmulatedPcTest, CommandTail) {
  struct Case {
    std::vector<std::string> arguments;
    std::string tail;
  };
  const Case cases[] = {
      {{}, ""},
      {{"1", "0", "99"}, "1 0 99"},
      {{"  pm", "+scan.txt"}, "PM +SCAN.TXT"},
      {{"", "", "x"}, "X"},
      {{"a", "", "b "}, "A  B "},
      {{"1", "x\ry", "z"}, "1 X"},
      {{"`az{", "\xE4q\t-super"}, "`AZ{ \xE4Q\t-SUPER"},
  };
  for (const Case& c : cases) EXPECT_EQ(Make({}, c.arguments)->CommandTail(), c.tail) << c.tail;
}

TEST_F(EmulatedPcTest, TrueDosVersion) {
  struct Case {
    std::optional<std::string> setting;
    std::uint16_t bx;  // BL major, BH minor
  };
  const Case cases[] = {
      {std::nullopt, 0x0A07}, {"6.22", 0x1606}, {"5.50", 0x3205},
      {"255.99", 0x63FF},     {"0.00", 0x0000}, {"none", 0x1234},  // BX as it was passed
  };
  for (const Case& c : cases) {
    auto pc = Make(c.setting ? std::map<std::string, std::string>{{"ZANDREL_DOS", *c.setting}}
                             : std::map<std::string, std::string>{});
    Registers regs = Marked(0x3306);
    Registers expected = regs;
    expected.bx = c.bx;
    pc->Interrupt(kDosInterrupt, regs);
    EXPECT_EQ(Fields(regs), Fields(expected)) << c.setting.value_or("unset");
  }
  EXPECT_EQ(errors_.str(), "");
}

TEST_F(EmulatedPcTest, WindowsAnswersOnlyWhenSet) {
  Registers regs = Marked(0x160A);
  const Registers before = regs;
  Make({})->Interrupt(kMultiplexInterrupt, regs);
  EXPECT_EQ(Fields(regs), Fields(before));

  for (const auto& [setting, bx] : {std::pair{"4.10", 0x040A}, {"3.10", 0x030A}, {"0.05", 0x0005}}) {
    Registers answer = Marked(0x160A);
    Registers expected = answer;
    expected.ax = 0;
    expected.bx = static_cast<std::uint16_t>(bx);
    expected.cx = 3;
    Make({{"ZANDREL_WINDOWS", setting}})->Interrupt(kMultiplexInterrupt, answer);
    EXPECT_EQ(Fields(answer), Fields(expected)) << setting;
  }
}

TEST_F(EmulatedPcTest, OtherInterruptsAndFunctionsChangeNothing) {
  auto pc = Make({{"ZANDREL_DOS", "6.22"}, {"ZANDREL_WINDOWS", "4.10"}});
  const std::pair<std::uint8_t, std::uint16_t> calls[] = {
      {kDosInterrupt, 0x3000}, {kDosInterrupt, 0x3305}, {kMultiplexInterrupt, 0x1600},
      {kMultiplexInterrupt, 0x160B}, {0x10, 0x3306}, {0x16, 0x160A}};
  for (const auto& [number, ax] : calls) {
    Registers regs = Marked(ax);
    const Registers before = regs;
    pc->Interrupt(number, regs);
    EXPECT_EQ(Fields(regs), Fields(before)) << int{number} << " " << ax;
  }
}

TEST_F(EmulatedPcTest, DiskInterruptReachesTheDisksThroughMappedBuffers) {
  auto pc = Make({});
  Registers regs;
  regs.ax = 0x0800;
  regs.dx = 0x0080;
  pc->Interrupt(kDiskInterrupt, regs);
  EXPECT_FALSE(regs.carry());
  EXPECT_EQ(regs.dl(), 1);  // one BIOS hard disk

  // AH=42h, read LBA 3 through a disk address packet.
  std::array<std::uint8_t, 512> sector{};
  const FarPointer buffer = pc->BufferAddress(sector);
  std::array<std::uint8_t, 16> packet{16, 0, 1, 0};
  packet[4] = static_cast<std::uint8_t>(buffer.offset);
  packet[5] = static_cast<std::uint8_t>(buffer.offset >> 8);
  packet[6] = static_cast<std::uint8_t>(buffer.segment);
  packet[7] = static_cast<std::uint8_t>(buffer.segment >> 8);
  packet[8] = 3;
  const FarPointer packet_address = pc->BufferAddress(packet);
  regs = Registers{};
  regs.ax = 0x4200;
  regs.dx = 0x0080;
  regs.ds = packet_address.segment;
  regs.si = packet_address.offset;
  pc->Interrupt(kDiskInterrupt, regs);
  EXPECT_FALSE(regs.carry());
  std::array<std::uint8_t, 512> expected;
  expected.fill(0x5A);
  EXPECT_EQ(sector, expected);
}

TEST_F(EmulatedPcTest, PortsAreEmptyBuses) {
  auto pc = Make({});
  for (const std::uint16_t base : {0x1F0, 0x170}) {
    pc->OutByte(base + 6, 0xA0);
    pc->OutByte(base + 7, 0xEC);  // IDENTIFY DEVICE: nobody answers
    for (std::uint16_t reg = 0; reg < 8; ++reg) EXPECT_EQ(pc->InByte(base + reg), 0xFF) << base + reg;
    EXPECT_EQ(pc->InWord(base), 0xFFFF);
  }
  EXPECT_EQ(pc->InByte(0x3F6), 0xFF);
  EXPECT_EQ(pc->InByte(0x60), 0xFF);
  EXPECT_EQ(pc->InWord(0x1F8), 0xFFFF);
}

TEST_F(EmulatedPcTest, DueTicksComeOneCallEachAndNeverEarly) {
  auto pc = Make({{"ZANDREL_TICK_MS", "40"}});
  int ticks = 0;
  pc->SetTimerHandler([&] { ++ticks; });
  std::this_thread::sleep_for(milliseconds(100));
  pc->ServiceTimer();
  EXPECT_EQ(ticks, 0);  // registered, not enabled

  const Clock::time_point enabled = Clock::now();
  pc->EnableTimer();
  pc->ServiceTimer();
  EXPECT_EQ(ticks, 0);
  std::this_thread::sleep_for(milliseconds(220));
  pc->ServiceTimer();
  const auto elapsed_ticks = (Clock::now() - enabled) / milliseconds(40);
  EXPECT_LE(ticks, elapsed_ticks);
  EXPECT_GE(ticks, 3);  // 5 due, one call each, allowing for a slow host
}

TEST_F(EmulatedPcTest, DisablingDropsDueTicks) {
  auto pc = Make({{"ZANDREL_TICK_MS", "20"}});
  int ticks = 0;
  pc->SetTimerHandler([&] { ++ticks; });
  pc->EnableTimer();
  std::this_thread::sleep_for(milliseconds(90));
  pc->DisableTimer();
  pc->ServiceTimer();
  pc->EnableTimer();
  pc->ServiceTimer();
  EXPECT_EQ(ticks, 0);

  // A handler that disables the timer gets no more of the ticks that were due.
  pc->SetTimerHandler([&] {
    ++ticks;
    pc->DisableTimer();
  });
  std::this_thread::sleep_for(milliseconds(90));
  pc->ServiceTimer();
  EXPECT_EQ(ticks, 1);
}

TEST_F(EmulatedPcTest, MalformedSettingsAreToldAndTheDefaultsHold) {
  struct Case {
    const char* name;
    const char* value;
    const char* error;  // "" when the value is good
  };
  const Case cases[] = {
      {"ZANDREL_DOS", "6.2",
       "zandrel: ZANDREL_DOS=6.2: not a version of the form M.mm; DOS 7.10 answers\n"},
      {"ZANDREL_DOS", "NONE",
       "zandrel: ZANDREL_DOS=NONE: not a version of the form M.mm; DOS 7.10 answers\n"},
      {"ZANDREL_DOS", "256.00",
       "zandrel: ZANDREL_DOS=256.00: major version above 255; DOS 7.10 answers\n"},
      {"ZANDREL_DOS", "", "zandrel: ZANDREL_DOS=: not a version of the form M.mm; DOS 7.10 answers\n"},
      {"ZANDREL_WINDOWS", "4.1a",
       "zandrel: ZANDREL_WINDOWS=4.1a: not a version of the form M.mm; no Windows answers\n"},
      {"ZANDREL_WINDOWS", "1000.00",
       "zandrel: ZANDREL_WINDOWS=1000.00: not a version of the form M.mm; no Windows answers\n"},
      {"ZANDREL_TICK_MS", "0", "zandrel: ZANDREL_TICK_MS=0: outside 1 to 60000; a tick lasts 1000 ms\n"},
      {"ZANDREL_TICK_MS", "60001",
       "zandrel: ZANDREL_TICK_MS=60001: outside 1 to 60000; a tick lasts 1000 ms\n"},
      {"ZANDREL_TICK_MS", "99999999999999999999",
       "zandrel: ZANDREL_TICK_MS=99999999999999999999: outside 1 to 60000; a tick lasts 1000 ms\n"},
      {"ZANDREL_TICK_MS", "-5",
       "zandrel: ZANDREL_TICK_MS=-5: not a whole number of milliseconds; a tick lasts 1000 ms\n"},
      {"ZANDREL_TICK_MS", "5\n0",
       "zandrel: ZANDREL_TICK_MS=5\\x0A0: not a whole number of milliseconds; a tick lasts 1000 ms\n"},
      {"ZANDREL_TICK_MS", "1", ""},
      {"ZANDREL_TICK_MS", "60000", ""},
  };
  for (const Case& c : cases) {
    errors_.str("");
    auto pc = Make({{c.name, c.value}});
    EXPECT_EQ(errors_.str(), c.error) << c.name << "=" << c.value;
    Registers dos = Marked(0x3306);
    pc->Interrupt(kDosInterrupt, dos);
    Registers windows = Marked(0x160A);
    pc->Interrupt(kMultiplexInterrupt, windows);
    if (c.error[0] != '\0') {
      EXPECT_EQ(dos.bx, 0x0A07) << c.value;
      EXPECT_EQ(windows.ax, 0x160A) << c.value;
    }
  }
  EXPECT_EQ(Screen(), "");
}

// The host's own disks, faked in the test folder: sda cannot be used (a folder), sdb is the
// image. No ZANDREL_DISKn is set, and ZANDREL_PM names a missing image.
class HostDisksPcTest : public EmulatedPcTest {
 protected:
  void SetUp() override {
    EmulatedPcTest::SetUp();
    for (const char* name : {"sys/block/sda", "sys/block/sdb", "dev/sda"}) {
      fs::create_directories(folder_ / name);
    }
    fs::copy_file(folder_ / "disk.img", folder_ / "dev/sdb");
  }

  EmulatedPcHost HostOnHostDisks() {
    EmulatedPcHost host = Host({{"ZANDREL_PM", PmValue()}});
    host.host_folders = {(folder_ / "sys/block").string(), (folder_ / "dev").string()};
    return host;
  }

  std::string PmValue() const { return (folder_ / "missing.img").string(); }
  std::string HostDiskLine() const {
    const std::string sda = (folder_ / "dev/sda").string();
    return "zandrel: host disk " + sda + ": cannot open \"" + sda +
           "\": not a regular file or block device; disk left out\n";
  }
  std::string PmLine() const {
    return "zandrel: ZANDREL_PM=" + PmValue() + ": cannot open \"" + PmValue() +
           "\": No such file or directory; device left out\n";
  }
};

// The host disks are opened at the first disk request, and the IDE device's line, which
// comes after theirs, waits for them; meanwhile a report file cannot be a host disk.
TEST_F(HostDisksPcTest, HostDisksOpenAtTheFirstDiskRequest) {
  auto pc = MakeEmulatedPc(HostOnHostDisks());
  EXPECT_EQ(errors_.str(), "");
  EXPECT_EQ(pc->OpenForAppend((folder_ / "dev/sdb").string()), -1);
  std::ofstream(folder_ / "OLD.TXT") << "old";
  EXPECT_GE(pc->OpenForAppend((folder_ / "OLD.TXT").string()), 0);
  EXPECT_EQ(errors_.str(), "");

  Registers regs;
  regs.ax = 0x0800;
  regs.dx = 0x0080;
  pc->Interrupt(kDiskInterrupt, regs);
  EXPECT_FALSE(regs.carry());
  EXPECT_EQ(regs.dl(), 1);  // sdb
  EXPECT_EQ(errors_.str(), HostDiskLine() + PmLine());
}

TEST_F(HostDisksPcTest, APortWriteEndsTheWait) {
  auto pc = MakeEmulatedPc(HostOnHostDisks());
  EXPECT_EQ(pc->InByte(0x1F7), 0xFF);
  EXPECT_EQ(errors_.str(), "");
  pc->OutByte(0x1F6, 0xA0);
  EXPECT_EQ(errors_.str(), PmLine());
}

// At the exit the waiting lines are told, and after them the note for a refusal (exit code 1
// only). Standard error is the death test's to read.
TEST_F(HostDisksPcTest, ExitTellsTheWaitingLinesAndTheNote) {
  for (const int code : {0, 1, 2}) {
    SCOPED_TRACE(code);
    EmulatedPcHost host = HostOnHostDisks();
    host.note_on_refusal = "the note";
    host.errors = &std::cerr;
    const std::string tail = code == 1 ? "device left out\nthe note\n$" : "device left out\n$";
    EXPECT_EXIT(MakeEmulatedPc(host)->Exit(code), ::testing::ExitedWithCode(code),
                "^zandrel: ZANDREL_PM=[^\n]*" + tail);
  }
}

// A disk named on the command line is BIOS disk 1, the only one: the variables' disks and the
// host's are not used.
TEST_F(HostDisksPcTest, ADiskNamedOnTheCommandLineIsTheOnlyBiosDisk) {
  std::vector<char> image(100 * 512, 0);
  std::ofstream(folder_ / "named.img", std::ios::binary).write(image.data(), image.size());
  EmulatedPcHost host = HostOnHostDisks();
  host.environment = [this](const std::string& name) -> std::optional<std::string> {
    if (name == "ZANDREL_DISK1" || name == "ZANDREL_DISK2") return (folder_ / "disk.img").string();
    return std::nullopt;
  };
  host.disk1_path = (folder_ / "named.img").string();
  auto pc = MakeEmulatedPc(host);
  std::array<std::uint8_t, 30> edd{30};
  const FarPointer at = pc->BufferAddress(edd);
  Registers regs;
  regs.ax = 0x4800;
  regs.dx = 0x0080;
  regs.ds = at.segment;
  regs.si = at.offset;
  pc->Interrupt(kDiskInterrupt, regs);
  EXPECT_FALSE(regs.carry());
  EXPECT_EQ(edd[16], 100);  // the named image's sector count, not disk.img's 64
  regs = Registers{};
  regs.ax = 0x0800;
  regs.dx = 0x0080;
  pc->Interrupt(kDiskInterrupt, regs);
  EXPECT_EQ(regs.dl(), 1);
  EXPECT_EQ(errors_.str(), "");
}

TEST_F(EmulatedPcTest, EnvironmentIsTheHostVariable) {
  auto pc = Make({{"TESSARIK", "yes please"}, {"EMPTY", ""}});
  EXPECT_EQ(pc->Environment("TESSARIK"), "yes please");
  EXPECT_EQ(pc->Environment("EMPTY"), "");
  EXPECT_EQ(pc->Environment("TKHEADS"), "");
}

TEST_F(EmulatedPcTest, FinishedLinesReachTheScreenAtOnce) {
  auto pc = Make({});
  pc->ConsoleWrite("A\r\n");
  pc->ConsoleWrite("");
  pc->ConsoleWrite("b");
  pc->ConsoleLineEnd();
  EXPECT_EQ(Screen(), "A\r\nb\n");
}

TEST_F(EmulatedPcTest, ExitFlushesTheScreenAndEndsWithTheLowByte) {
  const std::string report = (folder_ / "R.TXT").string();
  EXPECT_EXIT(
      {
        auto pc = Make({});
        pc->ConsoleWrite("line");
        pc->ConsoleLineEnd();
        pc->ConsoleWrite("open");
        pc->WriteFile(pc->CreateNewFile(report), "in file");
        pc->Exit(0x1FE);
      },
      ::testing::ExitedWithCode(0xFE), "");
  EXPECT_EQ(Screen(), "line\nopen");
  std::ifstream in(report, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "in file");
}

}  // namespace
}  // namespace zandrel
