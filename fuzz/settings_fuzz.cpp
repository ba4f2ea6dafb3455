// Fuzz target: the ZANDREL_* settings through the BIOS disks, the IDE controller and the
// emulated PC, each with an injected environment; every complaint must be one line.
//
// Input: entries, each a variable byte (its value modulo 11 picks ZANDREL_DISK1..4, _PM,
// _PS, _SM, _SS, _DOS, _WINDOWS, _TICK_MS) and the value up to the next NUL (an environment
// holds no NUL). A later entry for a variable replaces an earlier one. In a value, "$"
// stands for the folder of files that this target makes once, so "$disk.img" is one of
// them. A device value that names any other file is left out, so no other file is opened.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/program_probe.h"
#include "machine/emulated/ide/ata_device.h"
#include "machine/emulated/bios/bios_disks.h"
#include "machine/emulated/settings/settings.h"
#include "machine/emulated/emulated_pc.h"
#include "machine/emulated/ide/ide_controller.h"
#include "machine/machine.h"
#include "machine/emulated/bios/memory_map.h"

namespace {

using zandrel::fuzz::Fault;
namespace fs = std::filesystem;

constexpr std::array<std::string_view, 11> kVariables = {
    "ZANDREL_DISK1", "ZANDREL_DISK2", "ZANDREL_DISK3", "ZANDREL_DISK4",
    "ZANDREL_PM",    "ZANDREL_PS",    "ZANDREL_SM",    "ZANDREL_SS",
    "ZANDREL_DOS",   "ZANDREL_WINDOWS", "ZANDREL_TICK_MS"};
constexpr std::size_t kFirstIde = 4;
constexpr std::size_t kFirstPlain = 8;

// The files a value may name, in the folder: images of several sizes (big.img is sparse,
// past 255 heads x 1024 cylinders), IDENTIFY blocks good and short, a name with a comma, a
// folder, and one that does not exist.
constexpr std::array<std::string_view, 10> kFileNames = {
    "disk.img",  "tiny.img", "odd.img", "empty.img",   "big.img",
    "identify.bin", "short.bin", "a,b.img", "folder", "missing.img"};
constexpr std::uintmax_t kBigImageBytes = (std::uintmax_t{1} << 33) + 512;

void WriteFile(const fs::path& path, std::size_t bytes, std::uint8_t seed) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < bytes; ++i) out.put(static_cast<char>((i * 131 + seed) & 0xFF));
}

// The folder, made on first use in $TMPDIR (or /tmp) and removed when the process exits.
struct Folder {
  fs::path root;
  int null_fd = -1;

  Folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string name = std::string(tmpdir != nullptr && *tmpdir != 0 ? tmpdir : "/tmp") +
                       "/zandrel-fuzz-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) Fault("a temporary folder can be made", name);
    root = name;
    WriteFile(root / "disk.img", 4096 * 512, 1);
    WriteFile(root / "tiny.img", 512, 2);
    WriteFile(root / "odd.img", 1000, 3);
    WriteFile(root / "empty.img", 0, 4);
    WriteFile(root / "big.img", 0, 0);
    fs::resize_file(root / "big.img", kBigImageBytes);
    WriteFile(root / "identify.bin", 512, 5);
    WriteFile(root / "short.bin", 100, 6);
    WriteFile(root / "a,b.img", 64 * 512, 7);
    fs::create_directory(root / "folder");
    // The host's disks as the BIOS would find them: some real disks, some to skip.
    for (const char* entry : {"sda", "sdb", "loop0", "zram0", "md0", "sr0", "vda", "nvme0n1"}) {
      fs::create_directories(root / "sys" / "block" / entry);
    }
    fs::create_directories(root / "dev" / "nvme0n1");
    WriteFile(root / "dev" / "sda", 16 * 512, 8);
    WriteFile(root / "dev" / "vda", 100, 9);
    null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::atexit([] { std::error_code ignored; fs::remove_all(Instance().root, ignored); });
  }
  // Never destroyed, so the removal at exit still finds it.
  static Folder& Instance() {
    static Folder* folder = new Folder;
    return *folder;
  }
  bool Holds(const std::string& path) const {
    for (const std::string_view name : kFileNames) {
      if (path == (root / name).string()) return true;
    }
    return false;
  }
};

std::string Expanded(std::string_view value, const std::string& folder) {
  std::string out;
  for (const char c : value) {
    if (c == '$') {
      out += folder + "/";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Whether the value of variable `index` opens only files of the folder (a value that does
// not parse opens nothing).
bool OpensOnlyFolderFiles(std::size_t index, const std::string& value, const Folder& folder) {
  if (index < kFirstIde) {
    const auto setting = zandrel::ParseBiosDiskSetting(value);
    return !setting || folder.Holds(setting.value->path);
  }
  if (index < kFirstPlain) {
    const auto setting = zandrel::ParseAtaDeviceSetting(value);
    if (!setting) return true;
    const auto& identify = setting.value->identify_file;
    return folder.Holds(setting.value->path) && (!identify || folder.Holds(*identify));
  }
  return true;
}

using Environment = std::map<std::string, std::string>;

zandrel::EnvironmentLookup LookupOf(const Environment& environment) {
  return [&environment](const std::string& name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
}

// Every complaint is one line of its own, "zandrel: " and the variable it is about (one of
// kVariables[first .. end - 1], or a host disk), and no more lines than `most`.
void CheckComplaints(const std::string& errors, const Environment& environment, std::size_t first,
                     std::size_t end, std::size_t most) {
  if (errors.empty()) return;
  if (errors.back() != '\n') Fault("a complaint ends its line", errors);
  std::size_t lines = 0;
  for (const std::string& line : zandrel::fuzz::ConsoleLines(errors)) {
    ++lines;
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) Fault("a complaint is one line without control bytes", line);
    }
    bool named = line.starts_with("zandrel: host disk ");
    for (std::size_t i = first; i < end; ++i) {
      const std::string name(kVariables[i]);
      named = named || (environment.count(name) != 0 && line.starts_with("zandrel: " + name + "="));
    }
    if (!named) Fault("a complaint names its variable", line);
  }
  if (lines > most) Fault("at most one complaint per setting", errors);
}

std::size_t CountSet(const Environment& environment, std::size_t first, std::size_t end) {
  std::size_t count = 0;
  for (std::size_t i = first; i < end; ++i) count += environment.count(std::string(kVariables[i]));
  return count;
}

// A few INT 13h calls of every drive, so the settings' geometry is put to use.
void ProbeBios(zandrel::BiosDisks& disks, std::uint32_t lba) {
  zandrel::MemoryMap memory;
  std::vector<std::uint8_t> buffer(2 * 512);
  std::array<std::uint8_t, 30> edd{};
  std::array<std::uint8_t, 16> packet{};
  for (std::uint16_t drive = 0x80; drive <= 0x84; ++drive) {
    for (const std::uint16_t ax : {0x0800, 0x4100, 0x4800, 0x4202, 0x0202}) {
      zandrel::Registers regs;
      regs.ax = ax;
      regs.dx = drive;
      regs.bx = 0x55AA;
      if (ax == 0x4800) {
        edd = {30};
        const zandrel::FarPointer at = memory.Map(edd);
        regs.ds = at.segment;
        regs.si = at.offset;
      } else if (ax == 0x4202) {
        const zandrel::FarPointer target = memory.Map(buffer);
        packet = {16, 0, 2, 0};
        packet[4] = static_cast<std::uint8_t>(target.offset);
        packet[5] = static_cast<std::uint8_t>(target.offset >> 8);
        packet[6] = static_cast<std::uint8_t>(target.segment);
        packet[7] = static_cast<std::uint8_t>(target.segment >> 8);
        for (int i = 0; i < 4; ++i) packet[8 + i] = static_cast<std::uint8_t>(lba >> (8 * i));
        const zandrel::FarPointer at = memory.Map(packet);
        regs.ds = at.segment;
        regs.si = at.offset;
      } else if (ax == 0x0202) {
        const zandrel::FarPointer target = memory.Map(buffer);
        regs.cx = static_cast<std::uint16_t>(lba & 0xFFFF);
        regs.set_dh(static_cast<std::uint8_t>(lba >> 16));
        regs.es = target.segment;
        regs.bx = target.offset;
      }
      disks.Interrupt13(regs, memory);
    }
  }
}

// IDENTIFY DEVICE and a one-sector READ SECTORS at every position.
void ProbeIde(zandrel::IdeController& ide, std::uint32_t lba) {
  for (const std::uint16_t base : {0x1F0, 0x170}) {
    for (const std::uint8_t device : {0x00, 0x10}) {
      const auto port = [base](int reg) { return static_cast<std::uint16_t>(base + reg); };
      ide.OutByte(port(6), device);
      ide.OutByte(port(7), 0xEC);
      for (int word = 0; word < 256 && (ide.InByte(port(7)) & 0x08) != 0; ++word) ide.InWord(port(0));
      ide.OutByte(port(2), 1);
      ide.OutByte(port(3), static_cast<std::uint8_t>(lba));
      ide.OutByte(port(4), static_cast<std::uint8_t>(lba >> 8));
      ide.OutByte(port(5), static_cast<std::uint8_t>(lba >> 16));
      ide.OutByte(port(6), static_cast<std::uint8_t>(device | ((lba >> 24) & 0x4F) | 0xA0));
      ide.OutByte(port(7), 0x20);
      for (int word = 0; word < 256 && (ide.InByte(port(7)) & 0x08) != 0; ++word) ide.InWord(port(0));
      ide.InByte(port(1));
    }
  }
}

// The PC's drives that the program may detect and read: every BIOS disk, and the IDE
// positions whose device is not set to hang (their waits end only by the disk time-out).
std::vector<std::int16_t> DrivesToProbe(const Environment& environment) {
  std::vector<std::int16_t> drives = {128, 129, 130, 131};
  for (std::size_t i = kFirstIde; i < kFirstPlain; ++i) {
    const auto value = environment.find(std::string(kVariables[i]));
    if (value != environment.end()) {
      const auto setting = zandrel::ParseAtaDeviceSetting(value->second);
      if (setting && setting.value->faults.hang_at != 0) continue;
    }
    drives.push_back(static_cast<std::int16_t>(i - kFirstIde + 1));
  }
  return drives;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Folder& folder = Folder::Instance();
  zandrel::fuzz::FuzzInput input(data, size);
  const std::uint32_t lba = input.Uint32();
  Environment environment;
  while (!input.Empty()) {
    const std::size_t index = input.Byte() % kVariables.size();
    std::string value;
    for (std::uint8_t c = input.Byte(); c != 0; c = input.Byte()) value.push_back(static_cast<char>(c));
    value = Expanded(value, folder.root.string());
    if (OpensOnlyFolderFiles(index, value, folder)) {
      environment[std::string(kVariables[index])] = value;
    } else {
      environment.erase(std::string(kVariables[index]));
    }
  }
  const auto lookup = LookupOf(environment);

  {
    std::ostringstream errors;
    const zandrel::BiosDisks::HostFolders host{(folder.root / "sys" / "block").string(),
                                               (folder.root / "dev").string()};
    zandrel::BiosDisks disks(zandrel::ReadBiosDiskVariables(lookup), errors, host);
    const std::size_t set = CountSet(environment, 0, kFirstIde);
    zandrel::fuzz::Show("BIOS disks: " + std::to_string(disks.Count()), errors.str());
    CheckComplaints(errors.str(), environment, 0, kFirstIde, set == 0 ? 8 : set);
    ProbeBios(disks, lba);
  }
  {
    std::ostringstream errors;
    zandrel::IdeController ide(zandrel::ReadIdeDeviceVariables(lookup), errors);
    zandrel::fuzz::Show("IDE controller", errors.str());
    CheckComplaints(errors.str(), environment, kFirstIde, kFirstPlain,
                    CountSet(environment, kFirstIde, kFirstPlain));
    ProbeIde(ide, lba);
  }
  {
    // The PC's BIOS falls back to the host's own disks when no ZANDREL_DISKn is set.
    Environment pc_environment = environment;
    if (CountSet(environment, 0, kFirstIde) == 0) {
      pc_environment["ZANDREL_DISK1"] = (folder.root / "disk.img").string();
    }
    std::ostringstream errors;
    zandrel::EmulatedPcHost host;
    host.environment = LookupOf(pc_environment);
    host.errors = &errors;
    host.console_fd = folder.null_fd;
    const std::unique_ptr<zandrel::Machine> pc = zandrel::MakeEmulatedPc(host);
    zandrel::fuzz::Show("PC", errors.str());
    CheckComplaints(errors.str(), pc_environment, 0, kVariables.size(), pc_environment.size());
    zandrel::Registers dos;
    dos.ax = 0x3306;
    pc->Interrupt(zandrel::kDosInterrupt, dos);
    zandrel::Registers windows;
    windows.ax = 0x160A;
    pc->Interrupt(zandrel::kMultiplexInterrupt, windows);
    zandrel::fuzz::ProbeProgram(*pc, DrivesToProbe(pc_environment), lba);
  }
  return 0;
}
