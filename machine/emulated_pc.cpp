// The emulated PC: the one Machine that answers the program on a Linux host.
#include "machine/emulated_pc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string_view>

#include "machine/bios_disks.h"
#include "machine/device_settings.h"
#include "machine/dos_files.h"
#include "machine/ide_controller.h"
#include "machine/io_bus.h"
#include "machine/memory_map.h"
#include "machine/tick_timer.h"

namespace zandrel {
namespace {

constexpr std::uint16_t kGetTrueDosVersion = 0x3306;  // INT 21h AX
constexpr std::uint16_t kGetWindowsVersion = 0x160A;  // INT 2Fh AX
constexpr std::uint16_t kWindowsEnhancedMode = 3;     // CX of the 160Ah answer


constexpr int kDefaultTickMs = 1000;
constexpr int kMaxTickMs = 60000;

struct Version {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

struct Settings {
  std::optional<Version> dos = Version{7, 10};  // nullopt: DOS lacks function 3306h
  std::optional<Version> windows;               // nullopt: no Windows answers 160Ah
  int tick_ms = kDefaultTickMs;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads `M.mm`: a major version of one to three digits, at most 255, and a minor of two
// digits. Returns nullptr, or the reason the text is not one.
const char* ParseVersion(std::string_view text, Version& version) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 3 || text.size() != dot + 3) {
    return "not a version of the form M.mm";
  }
  int major = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != dot && !IsDigit(text[i])) return "not a version of the form M.mm";
    if (i < dot) major = major * 10 + (text[i] - '0');
  }
  if (major > 255) return "major version above 255";
  version.major = static_cast<std::uint8_t>(major);
  version.minor = static_cast<std::uint8_t>((text[dot + 1] - '0') * 10 + (text[dot + 2] - '0'));
  return nullptr;
}

// Reads a tick length in milliseconds. Returns nullptr, or the reason it is not one.
const char* ParseTickMs(std::string_view text, int& tick_ms) {
  if (text.empty()) return "not a whole number of milliseconds";
  long value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return "not a whole number of milliseconds";
    if (value <= kMaxTickMs) value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxTickMs) return "outside 1 to 60000";
  tick_ms = static_cast<int>(value);
  return nullptr;
}

// One line on standard error: the variable, its value (control characters as \xHH, so
// the line stays one line), why it cannot be used and what holds instead.
void Complain(std::ostream& errors, std::string_view name, std::string_view value, std::string_view reason,
              std::string_view outcome) {
  errors << "zandrel: " << name << "=" << Printable(value) << ": " << reason << "; " << outcome
         << '\n';
}

Settings ReadSettings(const EnvironmentLookup& environment, std::ostream& errors) {
  // An empty value counts as set, and malformed.
  Settings settings;
  Version version;
  if (const auto dos = environment("ZANDREL_DOS")) {
    if (*dos == "none") {
      settings.dos.reset();
    } else if (const char* reason = ParseVersion(*dos, version)) {
      Complain(errors, "ZANDREL_DOS", *dos, reason, "DOS 7.10 answers");
    } else {
      settings.dos = version;
    }
  }
  if (const auto windows = environment("ZANDREL_WINDOWS")) {
    if (const char* reason = ParseVersion(*windows, version)) {
      Complain(errors, "ZANDREL_WINDOWS", *windows, reason, "no Windows answers");
    } else {
      settings.windows = version;
    }
  }
  if (const auto tick = environment("ZANDREL_TICK_MS")) {
    if (const char* reason = ParseTickMs(*tick, settings.tick_ms)) {
      Complain(errors, "ZANDREL_TICK_MS", *tick, reason, "a tick lasts 1000 ms");
    }
  }
  return settings;
}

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
  for (char& c : tail) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return tail;
}

// The screen: bytes kept until a line ends (or many have gathered), then written out, so an
// interrupted run still shows every finished line. A screen that is gone (a closed pipe)
// does not end the run: SIGPIPE is ignored, so the report file is still written whole.
class Console {
 public:
  Console(int fd, std::ostream& errors) : fd_(fd), errors_(errors) { std::signal(SIGPIPE, SIG_IGN); }
  ~Console() { Flush(); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void Write(std::string_view text) {
    pending_.append(text);
    if (pending_.size() >= kMaxPending) Flush();
  }
  void LineEnd() {
    pending_.push_back('\n');
    Flush();
  }
  // Output that the host refuses is dropped. The first refusal is told on standard error,
  // unless the screen was a pipe that nobody reads any more: nobody wants the screen then.
  void Flush() {
    std::string_view left = pending_;
    while (!left.empty()) {
      const ssize_t written = write(fd_, left.data(), left.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        if (written < 0 && errno != EPIPE && !failed_) {
          failed_ = true;
          errors_ << "zandrel: standard output: " << std::strerror(errno) << '\n';
        }
        break;
      }
      left.remove_prefix(static_cast<std::size_t>(written));
    }
    pending_.clear();
  }
  // Whether a write failed for another reason than a closed pipe.
  bool Failed() const { return failed_; }

 private:
  static constexpr std::size_t kMaxPending = 1 << 16;
  const int fd_;
  std::ostream& errors_;
  std::string pending_;
  bool failed_ = false;
};

// Every image and device file of the machine's disks.
std::vector<FileIdentity> DiskFiles(const BiosDisks& disks, const IdeController& ide) {
  std::vector<FileIdentity> files = disks.Files();
  files.insert(files.end(), ide.Files().begin(), ide.Files().end());
  return files;
}

class EmulatedPc final : public Machine {
 public:
  EmulatedPc(const EmulatedPcHost& host, const Settings& settings)
      : environment_(host.environment),
        command_tail_(CommandTailOf(host.arguments)),
        errors_(*host.errors),
        settings_(settings),
        disks_(host.environment, *host.errors),
        ide_(host.environment, *host.errors),
        console_(host.console_fd, *host.errors),
        files_(DiskFiles(disks_, ide_)) {}

  void Interrupt(std::uint8_t number, Registers& regs) override {
    switch (number) {
      case kDiskInterrupt:
        disks_.Interrupt13(regs, memory_);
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

  // Ports outside the controller's read FFh (FFFFh) and ignore writes.
  std::uint8_t InByte(std::uint16_t port) override { return bus_.InByte(port); }
  void OutByte(std::uint16_t port, std::uint8_t value) override { bus_.OutByte(port, value); }
  std::uint16_t InWord(std::uint16_t port) override { return bus_.InWord(port); }
  IoBus* DirectIo() override { return &bus_; }

  FarPointer BufferAddress(std::span<std::uint8_t> buffer) override { return memory_.Map(buffer); }

  void SetTimerHandler(std::function<void()> handler) override { timer_handler_ = std::move(handler); }
  void EnableTimer() override { bus_.Timer().Enable(); }
  void DisableTimer() override { bus_.Timer().Disable(); }
  // The handler may disable the timer or end the process; either stops the round.
  void ServiceTimer() override { bus_.ServiceTimer(); }

  void ConsoleWrite(std::string_view text) override { console_.Write(text); }
  void ConsoleLineEnd() override { console_.LineEnd(); }

  FileSearchResult FindFile(std::string_view pattern) override { return files_.FindFile(pattern); }
  int CreateNewFile(std::string_view name) override { return files_.CreateNewFile(name); }
  int OpenForAppend(std::string_view name) override { return files_.OpenForAppend(name); }
  bool WriteFile(int handle, std::string_view bytes) override { return files_.WriteFile(handle, bytes); }

  std::string Environment(std::string_view name) override {
    return environment_(std::string(name)).value_or("");
  }
  std::string CommandTail() override { return command_tail_; }

  [[noreturn]] void Exit(int code) override {
    console_.Flush();
    files_.CloseAll();
    // A screen that lost text is not a completed run.
    if (code == 0 && console_.Failed()) code = 1;
    errors_.flush();
    std::_Exit(code & 0xFF);
  }

 private:
  void Dos(Registers& regs) const {
    if (regs.ax != kGetTrueDosVersion || !settings_.dos) return;
    regs.set_bl(settings_.dos->major);
    regs.set_bh(settings_.dos->minor);
  }

  void Multiplex(Registers& regs) const {
    if (regs.ax != kGetWindowsVersion || !settings_.windows) return;
    regs.ax = 0;
    regs.set_bh(settings_.windows->major);
    regs.set_bl(settings_.windows->minor);
    regs.cx = kWindowsEnhancedMode;
  }

  const EnvironmentLookup environment_;
  const std::string command_tail_;
  std::ostream& errors_;
  const Settings settings_;
  BiosDisks disks_;
  IdeController ide_;  // after disks_, so the BIOS disks' setting errors come first
  MemoryMap memory_;   // shared by BufferAddress and the disk interrupt
  std::function<void()> timer_handler_;
  IoBus bus_{ide_, std::chrono::milliseconds(settings_.tick_ms), timer_handler_};
  Console console_;
  DosFiles files_;
};

// Descriptors 0, 1 and 2 that are not open get /dev/null, so that no file opened later takes
// one of them and receives what is meant for the screen or standard error.
void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free descriptor: this one, since those below it are open.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

}  // namespace

std::unique_ptr<Machine> MakeEmulatedPc(int argc, char** argv) {
  OpenMissingStandardDescriptors();
  EmulatedPcHost host;
  host.environment = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  for (int i = 1; i < argc; ++i) host.arguments.emplace_back(argv[i]);
  host.errors = &std::cerr;
  host.console_fd = STDOUT_FILENO;
  return MakeEmulatedPc(host);
}

std::unique_ptr<Machine> MakeEmulatedPc(const EmulatedPcHost& host) {
  return std::make_unique<EmulatedPc>(host, ReadSettings(host.environment, *host.errors));
}

}  // namespace zandrel
