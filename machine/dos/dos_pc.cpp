// The real PC under a real DOS: every call of the program goes to DOS, the BIOS or the ports.
#include "machine/dos/dos_pc.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/characters.h"
#include "hw/ata.h"
#include "machine/x86_ports.h"

extern "C" {
// start.cpp (its assembly): raise the interrupt with *regs loaded and store every register back.
void zandrel_dos_int13(zandrel::Registers* regs);
void zandrel_dos_int21(zandrel::Registers* regs);
void zandrel_dos_int2f(zandrel::Registers* regs);
// start.cpp (its assembly): the handlers, and the variables they reach through CS.
void zandrel_dos_timer_handler();
void zandrel_dos_critical_error_handler();
void zandrel_dos_break_handler();
extern volatile std::uint32_t zandrel_dos_ticks;
extern std::uint16_t zandrel_dos_old_timer[2];  // offset, segment
extern volatile std::uint16_t zandrel_dos_timer_hooked;
extern volatile std::uint16_t zandrel_dos_break_typed;  // set by the INT 23h handler
}

namespace zandrel {
namespace {

// INT 21h functions (AH).
constexpr std::uint8_t kInputStatus = 0x0B;
constexpr std::uint8_t kSetDta = 0x1A;
constexpr std::uint8_t kSetVector = 0x25;
constexpr std::uint8_t kGetVector = 0x35;
constexpr std::uint8_t kOpenFile = 0x3D;
constexpr std::uint8_t kCloseFile = 0x3E;
constexpr std::uint8_t kWriteFile = 0x40;
constexpr std::uint8_t kSeek = 0x42;
constexpr std::uint8_t kIoctl = 0x44;  // AL = 0: the device information of a handle
constexpr std::uint8_t kTerminate = 0x4C;
constexpr std::uint8_t kFindFirst = 0x4E;
constexpr std::uint8_t kCreateNewFile = 0x5B;

constexpr std::uint8_t kTimerVector = 0x1C;
constexpr std::uint8_t kBreakVector = 0x23;
constexpr std::uint8_t kCriticalErrorVector = 0x24;

// A name of a device (CON, NUL, CLOCK$, ... with any extension, in any folder that exists) is
// found by the search with this attribute in the DTA, and opened or created as the device; its
// handle's device information then has this bit set.
constexpr std::size_t kDtaAttribute = 0x15;
constexpr std::uint8_t kDeviceAttribute = 0x40;
constexpr std::uint16_t kCharacterDevice = 0x0080;

// DOS error codes of a search that found nothing.
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kPathNotFound = 3;
constexpr std::uint16_t kNoMoreFiles = 18;

// DOS acts on Ctrl-C only within its own calls: the disk calls give it one every 4 BIOS ticks
// (a fifth of a second).
constexpr std::uint32_t kBreakLookTicks = 4;

constexpr std::uint16_t kStandardOutput = 1;
constexpr int kMaxOpenFiles = 4;
// A name comes from the command tail, which holds at most 127 characters.
constexpr std::size_t kMaxNameLength = 127;

// 18.2065 BIOS ticks make a second: the whole ticks and the ten-thousandths.
constexpr std::uint32_t kTicksPerSecond = 18;
constexpr std::uint32_t kTickFraction = 2065;
constexpr std::uint32_t kFractionDenominator = 10000;

std::uint16_t DataSegment() {
  std::uint16_t segment;
  asm volatile("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// The offset of a byte in the one segment of the .COM.
std::uint16_t OffsetOf(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint8_t FarByte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
  return value;
}

std::uint16_t FarWord(std::uint16_t segment, std::uint16_t offset) {
  return static_cast<std::uint16_t>(FarByte(segment, offset) |
                                    (FarByte(segment, static_cast<std::uint16_t>(offset + 1)) << 8));
}

// A register set for a DOS call on the program's own memory.
Registers DosCall(std::uint8_t function) {
  Registers regs;
  regs.set_ah(function);
  regs.ds = DataSegment();
  regs.es = regs.ds;
  return regs;
}

void Dos(Registers& regs) { zandrel_dos_int21(&regs); }

void SetVector(std::uint8_t vector, std::uint16_t segment, std::uint16_t offset) {
  Registers regs = DosCall(kSetVector);
  regs.set_al(vector);
  regs.ds = segment;
  regs.dx = offset;
  Dos(regs);
}

void SetHandler(std::uint8_t vector, void (*handler)()) {
  SetVector(vector, DataSegment(), OffsetOf(reinterpret_cast<const void*>(handler)));
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

class DosPc final : public Machine {
 public:
  DosPc() {
    const std::uint16_t psp = DataSegment();
    environment_segment_ = FarWord(psp, 0x2C);
    // The command tail before any search: the default DTA lies over it.
    const std::uint8_t length = FarByte(psp, 0x80);
    for (std::uint16_t i = 0; i < length && i < 127; ++i) {
      const char c = static_cast<char>(FarByte(psp, static_cast<std::uint16_t>(0x81 + i)));
      if (c == '\r' || c == '\0') break;
      command_tail_.push_back(c);
    }
    command_tail_.erase(0, std::min(command_tail_.find_first_not_of(' '), command_tail_.size()));
    command_tail_ = Capitals(command_tail_);
    SetHandler(kBreakVector, zandrel_dos_break_handler);
    SetHandler(kCriticalErrorVector, zandrel_dos_critical_error_handler);
  }

  void Interrupt(std::uint8_t number, Registers& regs) override {
    switch (number) {
      case kDiskInterrupt:
        LetDosSeeBreak();
        zandrel_dos_int13(&regs);
        return;
      case kDosInterrupt:
        zandrel_dos_int21(&regs);
        return;
      case kMultiplexInterrupt:
        zandrel_dos_int2f(&regs);
        return;
      default:
        return;
    }
  }

  std::uint8_t InByte(std::uint16_t port) override { return InByteInstruction(port); }
  void OutByte(std::uint16_t port, std::uint8_t value) override {
    // Before a command, not between the words of one: a command left with its data unread
    // would make the device refuse the BIOS's next one.
    if (ata::RegisterOf(port) == ata::Register::kCommand) LetDosSeeBreak();
    OutByteInstruction(port, value);
  }
  std::uint16_t InWord(std::uint16_t port) override { return InWordInstruction(port); }

  // The port-level scan's inner loop: the default's accesses, without a call and without a
  // store beside the word's while no tick is due and the time-out has not passed. CX counts
  // the words (a buffer of the one segment holds fewer than 65536).
  bool InWordsWhenReady(std::uint16_t status_port, std::uint16_t data_port,
                        std::span<std::uint8_t> out, const std::int32_t& tick_count,
                        std::int32_t tick_limit) override {
    std::uint8_t* at = out.data();
    std::size_t words = out.size() / 2;
    while (words != 0) {
      std::uint16_t status;
      asm volatile(
          "1:\n\t"
          "movw %[status_port], %%dx\n\t"
          "inb %%dx, %%al\n\t"
          // ServiceTimer's look for a due tick, then the time-out: either leaves the loop.
          "cmpb $0, %[enabled]\n\t"
          "je 2f\n\t"
          "movl %[ticks], %%edx\n\t"
          "subl %[enabled_at], %%edx\n\t"
          "cmpl %[due_ticks], %%edx\n\t"
          "ja 3f\n\t"
          "jb 2f\n\t"
          "cmpl $0, %[due_fraction]\n\t"
          "je 3f\n\t"
          "2:\n\t"
          "movl %[tick_count], %%edx\n\t"
          "cmpl %[tick_limit], %%edx\n\t"
          "jg 3f\n\t"
          "testb %[bsy], %%al\n\t"
          "jnz 1b\n\t"
          "movw %[data_port], %%dx\n\t"
          "inw %%dx, %%ax\n\t"
          "stosw\n\t"  // ES is DS in the .COM; x86 stores little-endian
          "loop 1b\n\t"
          "3:"
          : "=&a"(status), "+D"(at), "+c"(words)
          : [status_port] "m"(status_port), [data_port] "m"(data_port),
            [enabled] "m"(timer_enabled_), [ticks] "m"(zandrel_dos_ticks),
            [enabled_at] "m"(enabled_at_), [due_ticks] "m"(due_ticks_),
            [due_fraction] "m"(due_fraction_), [tick_count] "m"(tick_count),
            [tick_limit] "m"(tick_limit), [bsy] "i"(ata::kStatusBsy)
          : "edx", "cc", "memory");
      if (words == 0) break;
      // Left at a status read with a tick due or the time-out passed: the default's steps.
      ServiceTimer();
      if (tick_count > tick_limit) return false;
      if ((status & ata::kStatusBsy) != 0) continue;
      const std::uint16_t word = InWordInstruction(data_port);
      __builtin_memcpy(at, &word, sizeof word);
      at += 2;
      --words;
    }
    return true;
  }

  FarPointer BufferAddress(std::span<std::uint8_t> buffer) override {
    return FarPointer{DataSegment(), OffsetOf(buffer.data())};
  }

  // The INT 1Ch hook goes in with the handler and stays until the process ends.
  void SetTimerHandler(std::function<void()> handler) override {
    timer_handler_ = std::move(handler);
    if (zandrel_dos_timer_hooked != 0) return;
    Registers regs = DosCall(kGetVector);
    regs.set_al(kTimerVector);
    Dos(regs);
    zandrel_dos_old_timer[0] = regs.bx;
    zandrel_dos_old_timer[1] = regs.es;
    zandrel_dos_timer_hooked = 1;
    SetHandler(kTimerVector, zandrel_dos_timer_handler);
  }
  void EnableTimer() override {
    timer_enabled_ = true;
    enabled_at_ = zandrel_dos_ticks;
    due_ticks_ = kTicksPerSecond;
    due_fraction_ = kTickFraction;
  }
  void DisableTimer() override { timer_enabled_ = false; }
  // The ticks are counted by the hook itself, so the BIOS count's reset at midnight does not
  // touch them; second n falls due once n x 18.2065 ticks have passed since enabling.
  void ServiceTimer() override {
    while (timer_enabled_) {
      const std::uint32_t elapsed = zandrel_dos_ticks - enabled_at_;
      if (elapsed < due_ticks_ || (elapsed == due_ticks_ && due_fraction_ != 0)) return;
      due_ticks_ += kTicksPerSecond;
      due_fraction_ += kTickFraction;
      if (due_fraction_ >= kFractionDenominator) {
        due_fraction_ -= kFractionDenominator;
        ++due_ticks_;
      }
      if (timer_handler_) timer_handler_();
    }
  }

  // The screen is standard output (handle 1), so a redirection takes it; a line at a time.
  void ConsoleWrite(std::string_view text) override {
    console_.append(text);
    if (console_.size() >= kConsoleChunk) FlushConsole();
  }
  void ConsoleLineEnd() override {
    console_.append("\r\n");
    FlushConsole();
  }

  FileSearchResult FindFile(std::string_view pattern) override {
    Registers dta = DosCall(kSetDta);
    dta.dx = OffsetOf(dta_);
    Dos(dta);
    const std::string name(pattern);
    Registers regs = DosCall(kFindFirst);
    regs.cx = 0;  // ordinary files: read-only and archive ones match, hidden, system, folders not
    regs.dx = OffsetOf(name.c_str());
    Dos(regs);
    // A device is no ordinary file.
    if (!regs.carry()) {
      return (dta_[kDtaAttribute] & kDeviceAttribute) != 0 ? FileSearchResult::kNotFound
                                                           : FileSearchResult::kFound;
    }
    if (regs.ax == kFileNotFound || regs.ax == kPathNotFound || regs.ax == kNoMoreFiles) {
      return FileSearchResult::kNotFound;
    }
    return FileSearchResult::kFailed;
  }

  int CreateNewFile(std::string_view name) override {
    if (HasWildcard(name) || open_count_ == kMaxOpenFiles) return -1;
    const std::string path(name);
    Registers regs = DosCall(kCreateNewFile);
    regs.cx = 0;  // attributes: an ordinary file
    regs.dx = OffsetOf(path.c_str());
    Dos(regs);
    if (regs.carry() || RefuseDevice(regs.ax)) return -1;
    return Opened(regs.ax, name);
  }

  int OpenForAppend(std::string_view name) override {
    if (HasWildcard(name) || open_count_ == kMaxOpenFiles) return -1;
    const std::string path(name);
    Registers regs = DosCall(kOpenFile);
    regs.set_al(0x01);  // write only
    regs.dx = OffsetOf(path.c_str());
    Dos(regs);
    if (regs.carry() || RefuseDevice(regs.ax)) return -1;
    const std::uint16_t handle = regs.ax;
    Registers seek = DosCall(kSeek);
    seek.set_al(0x02);  // from the end
    seek.bx = handle;
    seek.cx = 0;
    seek.dx = 0;
    Dos(seek);
    if (seek.carry()) {
      Close(handle);
      return -1;
    }
    return Opened(handle, name);
  }

  bool WriteFile(int handle, std::string_view bytes) override {
    const std::uint16_t dos_handle = static_cast<std::uint16_t>(handle);
    std::uint32_t written = 0;
    if (Write(dos_handle, bytes, &written)) {
      EndIfBreakTyped();
      return true;
    }
    if (written != 0) TakeBack(dos_handle, written);
    if (OpenFile* file = Find(dos_handle)) file->lost = true;
    break_held_ = true;
    return false;
  }

  bool CloseFile(int handle) override {
    const std::uint16_t dos_handle = static_cast<std::uint16_t>(handle);
    OpenFile* file = Find(dos_handle);
    if (file == nullptr) return false;
    *file = open_[--open_count_];
    if (Close(dos_handle)) return true;
    break_held_ = true;
    return false;
  }

  // The environment block at PSP:2Ch: NAME=VALUE strings, each ended by NUL, the last by two.
  std::string Environment(std::string_view name) override {
    if (environment_segment_ == 0) return "";
    std::uint16_t at = 0;
    while (FarByte(environment_segment_, at) != 0) {
      std::string entry;
      for (char c; at != 0xFFFF && (c = static_cast<char>(FarByte(environment_segment_, at))) != 0;
           ++at) {
        entry.push_back(c);
      }
      ++at;
      if (entry.size() > name.size() && entry[name.size()] == '=' &&
          std::string_view(entry).substr(0, name.size()) == name) {
        return entry.substr(name.size() + 1);
      }
      if (at == 0) break;
    }
    return "";
  }

  std::string CommandTail() override { return command_tail_; }

  // Ends the run on a failure that may be the heap's: the line is written without taking any
  // memory. A failure while ending ends the process at once.
  [[noreturn]] void Fatal(const char* line) {
    if (!ending_) {
      ending_ = true;
      FlushConsole();
      if (!Write(kStandardOutput, line) || !Write(kStandardOutput, "\r\n")) console_failed_ = true;
      Exit(1);
    }
    Registers regs = DosCall(kTerminate);
    regs.set_al(1);
    Dos(regs);
    __builtin_unreachable();
  }

  [[noreturn]] void Exit(int code) override {
    ending_ = true;
    FlushConsole();
    // Files are still open only when the run was cut short (a Ctrl-C, a fatal error). DOS may
    // fail here the writes it took into its buffers (a write-protected floppy), and no caller
    // is left to say so: the screen gets the words the report uses for a failed write.
    for (int i = 0; i < open_count_; ++i) {
      if (Close(open_[i].handle) || open_[i].lost) continue;
      console_.append("Error writing ").append(open_[i].name, open_[i].name_length).append("\r\n");
      FlushConsole();
    }
    open_count_ = 0;
    RestoreTimer();
    // A screen that lost text is not a completed run.
    if (code == 0 && console_failed_) code = 1;
    Registers regs = DosCall(kTerminate);
    regs.set_al(static_cast<std::uint8_t>(code));
    Dos(regs);
    __builtin_unreachable();
  }

 private:
  static constexpr std::size_t kConsoleChunk = 512;

  struct OpenFile {
    std::uint16_t handle;
    bool lost;  // a write into it failed, which the caller was told
    std::uint8_t name_length;
    char name[kMaxNameLength];  // as the caller named it
  };

  // A write of every byte; DOS takes at most 65535 at a time, and a count of 0 would cut the
  // file at its position. `written` counts the bytes DOS took, also of a write that fails.
  static bool Write(std::uint16_t handle, std::string_view bytes, std::uint32_t* written = nullptr) {
    while (!bytes.empty()) {
      const std::uint16_t count =
          static_cast<std::uint16_t>(bytes.size() < 0xFFF0 ? bytes.size() : 0xFFF0);
      Registers regs = DosCall(kWriteFile);
      regs.bx = handle;
      regs.cx = count;
      regs.dx = OffsetOf(bytes.data());
      Dos(regs);
      if (!regs.carry() && written != nullptr) *written += regs.ax;
      if (regs.carry() || regs.ax != count) return false;
      bytes.remove_prefix(count);
    }
    return true;
  }

  // A full disk takes part of a line: the file goes back to where the write began, so that no
  // part of a line is left in it.
  static void TakeBack(std::uint16_t handle, std::uint32_t written) {
    const std::uint32_t back = 0u - written;
    Registers seek = DosCall(kSeek);
    seek.set_al(0x01);  // from the current position
    seek.bx = handle;
    seek.cx = static_cast<std::uint16_t>(back >> 16);
    seek.dx = static_cast<std::uint16_t>(back);
    Dos(seek);
    if (seek.carry()) return;
    Registers cut = DosCall(kWriteFile);
    cut.bx = handle;
    cut.cx = 0;  // a write of no bytes ends the file at the position
    Dos(cut);
  }

  // True, with the handle closed unwritten, when it is a device's: a device is never a report
  // file, since what it does with the lines is its own (CLOCK$ fails them, NUL keeps nothing,
  // CON shows them again, a printer or a serial port may wait).
  static bool RefuseDevice(std::uint16_t handle) {
    Registers regs = DosCall(kIoctl);
    regs.bx = handle;
    Dos(regs);
    if (regs.carry() || (regs.dx & kCharacterDevice) == 0) return false;
    Close(handle);
    return true;
  }

  // False when DOS could not put the file's buffers on the disk.
  static bool Close(std::uint16_t handle) {
    Registers regs = DosCall(kCloseFile);
    regs.bx = handle;
    Dos(regs);
    return !regs.carry();
  }

  static void RestoreTimer() {
    if (zandrel_dos_timer_hooked == 0) return;
    zandrel_dos_timer_hooked = 0;
    SetVector(kTimerVector, zandrel_dos_old_timer[1], zandrel_dos_old_timer[0]);
  }

  // A Ctrl-C typed since is seen here: DOS calls the INT 23h handler, and the run ends.
  void LetDosSeeBreak() {
    if (zandrel_dos_ticks - break_looked_at_ < kBreakLookTicks) return;
    break_looked_at_ = zandrel_dos_ticks;
    Registers regs = DosCall(kInputStatus);
    Dos(regs);
    EndIfBreakTyped();
  }

  // After a DOS call that may have met a Ctrl-C. The text of a line not yet written is
  // dropped, as when DOS ends a program at its Ctrl-C.
  void EndIfBreakTyped() {
    if (zandrel_dos_break_typed == 0 || ending_ || break_held_) return;
    console_.clear();
    Exit(1);
  }

  OpenFile* Find(std::uint16_t handle) {
    for (int i = 0; i < open_count_; ++i) {
      if (open_[i].handle == handle) return &open_[i];
    }
    return nullptr;
  }

  int Opened(std::uint16_t handle, std::string_view name) {
    OpenFile& file = open_[open_count_++];
    file.handle = handle;
    file.lost = false;
    file.name_length = static_cast<std::uint8_t>(std::min(name.size(), kMaxNameLength));
    __builtin_memcpy(file.name, name.data(), file.name_length);
    return handle;
  }

  void FlushConsole() {
    EndIfBreakTyped();
    if (!Write(kStandardOutput, console_)) console_failed_ = true;
    console_.clear();
    break_held_ = false;
    EndIfBreakTyped();
  }

  std::uint16_t environment_segment_ = 0;
  std::string command_tail_;
  std::string console_;
  bool console_failed_ = false;
  bool ending_ = false;
  // Set by a write or close of a file that fails, until the screen is next written: the
  // caller says there at once that the file lost lines, and a Ctrl-C waits for that line.
  bool break_held_ = false;
  int open_count_ = 0;
  std::function<void()> timer_handler_;
  bool timer_enabled_ = false;
  std::uint32_t break_looked_at_ = 0;  // the tick count at the last look for Ctrl-C
  std::uint32_t enabled_at_ = 0;
  std::uint32_t due_ticks_ = 0;       // whole ticks after enabling at which the next second falls due,
  std::uint32_t due_fraction_ = 0;    // and the ten-thousandths of a tick beyond them
  std::uint8_t dta_[128] = {};        // the disk transfer area of the file search
  // Last, with the DTA: the members before them stay within a byte's displacement.
  OpenFile open_[kMaxOpenFiles] = {};
};

}  // namespace

Machine& TheDosPc() {
  static DosPc machine;
  return machine;
}

void DosFatal(const char* line) {
  static_cast<DosPc&>(TheDosPc()).Fatal(line);
}

std::uint32_t DosTimerTicks() { return zandrel_dos_ticks; }

// In one read: the timer interrupt may come between two.
std::uint32_t BiosTickCount() {
  std::uint32_t count;
  asm volatile("movw %w1, %%fs\n\tmovl %%fs:0x6C, %0" : "=r"(count) : "r"(std::uint16_t{0x40}) : "memory");
  return count;
}

}  // namespace zandrel
