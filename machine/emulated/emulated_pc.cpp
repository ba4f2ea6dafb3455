// The emulated PC: the one Machine that answers the program on a Linux host.
#include "machine/emulated/emulated_pc.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/characters.h"
#include "hw/dos.h"
#include "machine/emulated/bios/bios_disks.h"
#include "machine/emulated/bios/memory_map.h"
#include "machine/emulated/host/console.h"
#include "machine/emulated/host/dos_files.h"
#include "machine/emulated/host/tick_timer.h"
#include "machine/emulated/host/progress_erasure.h"
#include "machine/emulated/host/host_channel.h"
#include "machine/emulated/ide/ide_controller.h"
#include "machine/emulated/settings/complaint.h"
#include "machine/emulated/settings/settings.h"
#include "machine/passthrough/io_ports.h"
#include "machine/passthrough/real_ide_controller.h"

namespace zandrel {
namespace {

constexpr std::uint16_t kWindowsEnhancedMode = 3;     // CX of the 160Ah answer

// The arguments joined by single blanks, leading blanks skipped, cut at the first carriage
// return or NUL, letters a to z in capitals.
std::string CommandTailOf(const std::vector<std::string>& arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail.push_back(' ');
    tail.append(arguments[i]);
  }
  tail.erase(0, std::min(tail.find_first_not_of(' '), tail.size()));
  tail.erase(std::min(tail.find_first_of(std::string_view("\r\0", 2)), tail.size()));
  return Capitals(tail);
}

// The width of the terminal on `fd`, asked anew each time (it may be resized during the run);
// 0 when it is not known.
std::size_t TerminalColumns(int fd) {
  winsize size{};
  return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// Every image and device file of the machine's disks.
std::vector<FileIdentity> DiskFiles(const BiosDisks& disks, const IdeController& ide) {
  std::vector<FileIdentity> files = disks.Files();
  files.insert(files.end(), ide.Files().begin(), ide.Files().end());
  return files;
}

// Standard error for the lines that come after the BIOS disks' own. While the host's disks
// are listed but not yet opened, these lines are held back, so that they still follow the
// host disks' lines, as they did when the disks were opened at start-up.
class HeldErrors final : public std::streambuf {
 public:
  HeldErrors(std::ostream& errors, bool hold) : errors_(errors), holding_(hold) {}

  bool Holding() const { return holding_; }

  // Writes what is held; from now on every line goes straight through.
  void Release() {
    if (!holding_) return;
    holding_ = false;
    errors_ << held_;
    held_.clear();
  }

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (holding_) {
      held_.append(text, static_cast<std::size_t>(count));
    } else {
      errors_.write(text, count);
    }
    return count;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }
  int sync() override {
    if (!holding_) errors_.flush();
    return 0;
  }

 private:
  std::ostream& errors_;
  bool holding_;
  std::string held_;
};

// A screen whose text goes nowhere; the descriptor lives as long as the process. Without
// /dev/null none, and the screen's writes fail as a closed screen's do, never into the
// standard output that the document takes.
int NullScreen() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }

BiosDisks MakeBiosDisks(const EmulatedPcHost& host, const MachineSettings& settings) {
  if (host.disk1_path) return BiosDisks(*host.disk1_path, *host.errors, host.window);
  return BiosDisks(settings.disks, *host.errors, host.host_folders, host.window);
}

class EmulatedPc final : public EmulatedMachine {
 public:
  EmulatedPc(const EmulatedPcHost& host, const MachineSettings& settings)
      : environment_(host.environment),
        command_tail_(CommandTailOf(host.arguments)),
        note_on_refusal_(host.note_on_refusal),
        errors_(*host.errors),
        settings_(settings),
        disks_(MakeBiosDisks(host, settings)),
        held_(errors_, disks_.HostDisksPending()),
        later_errors_(&held_),
        ide_(settings.ide_devices, later_errors_, host.window),
        console_(host.screen_hidden ? NullScreen() : host.console_fd, later_errors_),
        files_(DiskFiles(disks_, ide_), later_errors_),
        channel_(later_errors_, host.errors_terminal,
                 std::chrono::microseconds(std::chrono::milliseconds(settings.tick_ms)) / 4,
                 StandardErrorChannel::Clock::now, [] { return TerminalColumns(STDERR_FILENO); }) {
    if (host.errors_terminal) EraseProgressOnTermination(STDERR_FILENO);
    if (settings.host_ide) {
      // The channel locks live in /run/lock alone, never in a fallback folder when it is
      // missing: two runs that chose different folders would not see each other's locks.
      host_ide_ = std::make_unique<RealIdeController>(
          ProcIoportsReader(), MakeHostPorts(), "/run/lock",
          [this](std::string_view reason, std::string_view outcome) {
            Complain(later_errors_, std::string(kIdeVariable) + "=" + kRealIdeValue, reason,
                     outcome);
            later_errors_.flush();
          });
    }
  }

  void Interrupt(std::uint8_t number, Registers& regs) override {
    switch (number) {
      case kDiskInterrupt:
        disks_.Interrupt13(regs, memory_);
        held_.Release();
        return;
      case kDosInterrupt:
        Dos(regs);
        return;
      case kMultiplexInterrupt:
        Multiplex(regs);
        return;
      default:
        return;
    }
  }

  // Ports outside the controller's read FFh (FFFFh) and ignore writes. The emulated
  // controller is laid out as the straight path: a real port read costs far more than a jump.
  std::uint8_t InByte(std::uint16_t port) override {
    if (host_ide_) [[unlikely]] return host_ide_->InByte(port);
    return ide_.InByte(port);
  }
  // Every port-level operation begins with a write, so the first write ends the holding back.
  void OutByte(std::uint16_t port, std::uint8_t value) override {
    if (held_.Holding()) [[unlikely]] held_.Release();
    if (host_ide_) return host_ide_->OutByte(port, value);
    ide_.OutByte(port, value);
  }
  std::uint16_t InWord(std::uint16_t port) override {
    if (host_ide_) [[unlikely]] return host_ide_->InWord(port);
    return ide_.InWord(port);
  }
  // The emulated device's words taken in a run (AtaDevice::ReadDataRun): before each, its
  // status is read and the timer looked at, as the default's loop does, but the transfer's
  // state stays in registers; that loop through the ports cost twice the time of the scan's
  // whole rest. The host's controller, and a port of no device, go the default's way.
  bool InWordsWhenReady(std::uint16_t status_port, std::uint16_t data_port,
                        std::span<std::uint8_t> out, const std::int32_t& tick_count,
                        std::int32_t tick_limit) override {
    AtaDevice* const device = host_ide_ ? nullptr : ide_.SelectedAt(data_port);
    if (device == nullptr || ide_.SelectedAt(status_port) != device) [[unlikely]] {
      return InWordsOneAtATime(*this, status_port, data_port, out, tick_count, tick_limit);
    }
    bool in_time = true;
    device->ReadDataRun(out, [&](std::uint8_t status) {
      for (;;) {
        ServiceTimer();
        if (tick_count > tick_limit) [[unlikely]] {
          in_time = false;
          return false;
        }
        if ((status & ata::kStatusBsy) == 0) [[likely]] return true;
        status = device->ReadPort(ata::Register::kStatus);
      }
    });
    return in_time;
  }

  FarPointer BufferAddress(std::span<std::uint8_t> buffer) override { return memory_.Map(buffer); }
  std::span<const std::uint8_t> ReadView(std::span<std::uint8_t> buffer) override {
    return memory_.View(buffer);
  }

  void SetTimerHandler(std::function<void()> handler) override { timer_handler_ = std::move(handler); }
  void EnableTimer() override { timer_.Enable(); }
  void DisableTimer() override { timer_.Disable(); }
  // The handler may disable the timer; that stops the round.
  void ServiceTimer() override {
    while (timer_.TakeTick()) [[unlikely]] {
      if (timer_handler_) timer_handler_();
    }
  }

  // The progress on a shared terminal is erased first, so that no line starts behind it.
  void ConsoleWrite(std::string_view text) override {
    channel_.Clear();
    console_.Write(text);
  }
  void ConsoleLineEnd() override {
    channel_.Clear();
    console_.LineEnd();
  }

  FileSearchResult FindFile(std::string_view pattern) override { return files_.FindFile(pattern); }
  int CreateNewFile(std::string_view name) override { return files_.CreateNewFile(name); }
  int OpenForAppend(std::string_view name) override { return files_.OpenForAppend(name); }
  bool WriteFile(int handle, std::string_view bytes) override { return files_.WriteFile(handle, bytes); }
  bool CloseFile(int handle) override { return files_.CloseFile(handle); }

  HostChannel* Channel() override { return &channel_; }

  std::optional<DiskImageFacts> DiskFile(std::int16_t drive) override {
    if (drive >= 0x80 && drive <= 0xFF) return disks_.Facts(static_cast<std::uint8_t>(drive));
    if (drive < 1 || drive > static_cast<std::int16_t>(IdeController::kPositions) || host_ide_) {
      return std::nullopt;
    }
    return ide_.Facts(static_cast<std::size_t>(drive - 1));
  }

  std::string HostPathOf(std::string_view name) const override {
    const std::string host = files_.HostPathOf(name);
    if (host.empty()) return host;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(host, error);
    return error ? host : absolute.lexically_normal().string();
  }

  std::uint64_t DiskSectors(std::int16_t drive) override {
    if (drive >= 0x80 && drive <= 0xFF) return disks_.SectorCount(static_cast<std::uint8_t>(drive));
    if (drive < 1 || drive > static_cast<std::int16_t>(IdeController::kPositions) || host_ide_) {
      return 0;
    }
    return ide_.SectorCount(static_cast<std::size_t>(drive - 1));
  }

  std::string Environment(std::string_view name) override {
    return environment_(std::string(name)).value_or("");
  }
  std::string CommandTail() override { return command_tail_; }

  [[noreturn]] void Exit(int code) override {
    channel_.Clear();
    console_.Flush();
    files_.CloseAll();
    // A screen that lost text is not a completed run.
    if (code == 0 && console_.Failed()) code = 1;
    held_.Release();
    if (code == 1 && !note_on_refusal_.empty()) errors_ << note_on_refusal_ << '\n';
    errors_.flush();
    std::_Exit(code & 0xFF);
  }

 private:
  void Dos(Registers& regs) const {
    if (regs.ax != dos::kGetTrueVersion || !settings_.dos) return;
    regs.set_bl(settings_.dos->major);
    regs.set_bh(settings_.dos->minor);
  }

  void Multiplex(Registers& regs) const {
    if (regs.ax != dos::kGetWindowsVersion || !settings_.windows) return;
    regs.ax = 0;
    regs.set_bh(settings_.windows->major);
    regs.set_bl(settings_.windows->minor);
    regs.cx = kWindowsEnhancedMode;
  }

  const EnvironmentLookup environment_;
  const std::string command_tail_;
  const std::string note_on_refusal_;
  std::ostream& errors_;
  const MachineSettings settings_;
  BiosDisks disks_;
  HeldErrors held_;            // after disks_: holds back while its host disks are pending
  std::ostream later_errors_;  // through held_
  IdeController ide_;  // after disks_, so the BIOS disks' setting errors come first
  // With ZANDREL_IDE=host, the host's own controller answers at the IDE ports instead.
  std::unique_ptr<RealIdeController> host_ide_;
  MemoryMap memory_;   // shared by BufferAddress and the disk interrupt
  std::function<void()> timer_handler_;
  TickTimer timer_{std::chrono::milliseconds(settings_.tick_ms)};
  Console console_;
  DosFiles files_;
  StandardErrorChannel channel_;
};

// Descriptors 0, 1 and 2 that are not open get /dev/null, so that no file opened later takes
// one of them and receives what is meant for the screen or standard error. The screen's is
// opened for reading only: a closed screen still cannot be written, and the run says so.
void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free descriptor: this one, since those below it are open.
    const int opened = open("/dev/null", fd == STDOUT_FILENO ? O_RDONLY : O_RDWR);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

}  // namespace

EmulatedPcHost ProcessHost(int argc, char** argv) {
  OpenMissingStandardDescriptors();
  // Before anything is written: the settings' lines on a standard error that nobody reads
  // come before the screen is opened, and must not end the run either.
  std::signal(SIGPIPE, SIG_IGN);
  EmulatedPcHost host;
  host.environment = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  for (int i = 1; i < argc; ++i) host.arguments.emplace_back(argv[i]);
  host.errors = &std::cerr;
  host.console_fd = STDOUT_FILENO;
  host.errors_terminal = isatty(STDERR_FILENO) == 1;
  return host;
}

bool NamesHostDiskFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
}

bool WriteStandardOutput(std::string_view text) {
  Console console(STDOUT_FILENO, std::cerr);
  console.Write(text);
  console.Flush();
  std::cerr.flush();
  return !console.Failed();
}

void ShowAndExit(std::string_view text) {
  OpenMissingStandardDescriptors();
  Console console(STDOUT_FILENO, std::cerr);
  console.Write(text);
  console.Flush();
  std::cerr.flush();
  std::_Exit(console.Failed() ? 1 : 0);
}

std::unique_ptr<EmulatedMachine> MakeEmulatedPc(const EmulatedPcHost& host) {
  return std::make_unique<EmulatedPc>(host, ReadMachineSettings(host.environment, *host.errors));
}

}  // namespace zandrel
