// The services of the PC that Zandrel runs on: DOS, the BIOS, the I/O ports and the timer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "hw/ata.h"
#include "hw/sector.h"

namespace zandrel {

// The register set of a software interrupt: 16-bit words, with byte accessors for the
// general registers.
struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t bp = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
  std::uint16_t flags = 0;
  std::uint16_t ds = 0;
  std::uint16_t es = 0;

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
  std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
  std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
  std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
  std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }

  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void set_bh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | (v << 8)); }
  void set_bl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
  void set_ch(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0x00FF) | (v << 8)); }
  void set_cl(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0xFF00) | v); }
  void set_dh(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0x00FF) | (v << 8)); }
  void set_dl(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0xFF00) | v); }

  bool carry() const { return (flags & kCarryFlag) != 0; }
  void set_carry(bool on) {
    flags = static_cast<std::uint16_t>(on ? (flags | kCarryFlag) : (flags & ~kCarryFlag));
  }

  static constexpr std::uint16_t kCarryFlag = 0x0001;
};

// A real-mode address: segment and offset of a buffer's first byte.
struct FarPointer {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

enum class FileSearchResult { kFound, kNotFound, kFailed };

// The host's channel beside the report, where it tells its user in lines of their own what a
// run does and meets, and draws a progress in place on a terminal: Linux's standard error.
class HostChannel {
 public:
  virtual ~HostChannel() = default;
  // One line, `text` without its line end, after the progress drawn is erased.
  virtual void Line(std::string_view text) = 0;
  // Whether a progress may be drawn now: the channel is a terminal, and its pace has passed
  // since the last Progress call.
  virtual bool ProgressDue() = 0;
  // The terminal's width in columns, asked anew at each call; 0 when it is not known.
  virtual std::size_t Columns() = 0;
  // Draws `text` in place of the progress drawn before, on a terminal; "" erases it. A
  // progress left drawn is erased before the screen or the channel shows anything else, at
  // the exit, and when SIGINT or SIGTERM ends the process.
  virtual void Progress(std::string_view text) = 0;
};


// What the program asks of the PC. `machine/` provides the one real implementation;
// tests put a scripted one in its place.
class Machine {
 public:
  virtual ~Machine() = default;

  // Raises software interrupt `number` once with `regs`; returns the full register set in
  // `regs`. The carry flag is bit 0 of `regs.flags`. A function that writes memory writes
  // into buffers addressed through BufferAddress.
  virtual void Interrupt(std::uint8_t number, Registers& regs) = 0;

  // One 8-bit access, or one 16-bit read, of an I/O port.
  virtual std::uint8_t InByte(std::uint16_t port) = 0;
  virtual void OutByte(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint16_t InWord(std::uint16_t port) = 0;

  // The words of a sector read by programmed I/O: for each two bytes of `out`, the status port
  // is read until BSY is clear, with ServiceTimer after every read, then one word of the data
  // port is stored little-endian. False at once when a ServiceTimer leaves `tick_count` above
  // `tick_limit` (the disk time-out). By default these same accesses one call at a time
  // (InWordsOneAtATime); a machine may make them in a tighter loop of its own.
  virtual bool InWordsWhenReady(std::uint16_t status_port, std::uint16_t data_port,
                                std::span<std::uint8_t> out, const std::int32_t& tick_count,
                                std::int32_t tick_limit);

  // Segment and offset of the buffer's first byte, valid while the buffer lives and does
  // not move. Interrupts reach at most buffer.size() bytes from that address.
  virtual FarPointer BufferAddress(std::span<std::uint8_t> buffer) = 0;

  // Marks `buffer` as one the program only reads from now on, and returns where the bytes of
  // the last successful INT 13h read into it lie: by default the buffer itself; a machine that
  // held them already may have left them there, unchanged until its next read into a buffer
  // so marked.
  virtual std::span<const std::uint8_t> ReadView(std::span<std::uint8_t> buffer) {
    return buffer;
  }

  // The one-second timer event. Registering leaves it disabled. While enabled, one tick
  // falls due every second (ZANDREL_TICK_MS sets the length) after enabling; ServiceTimer
  // hands each due tick to the handler, in the caller's flow. Disabling drops what is due.
  virtual void SetTimerHandler(std::function<void()> handler) = 0;
  virtual void EnableTimer() = 0;
  virtual void DisableTimer() = 0;
  virtual void ServiceTimer() = 0;

  // The console: text at the cursor, bytes unchanged; a line end moves to the next line.
  virtual void ConsoleWrite(std::string_view text) = 0;
  virtual void ConsoleLineEnd() = 0;

  // Files, DOS style. FindFile searches a directory for ordinary files matching a
  // pattern (wildcards * and ? in the last part). CreateNewFile creates a file only if
  // it does not exist; OpenForAppend opens an existing one to write after its contents.
  // Both return a handle, or -1 when the file system refuses. WriteFile writes every
  // byte or returns false; after a false the file ends where it ended before the write.
  // CloseFile closes the handle, whatever it returns; false when the file system did not
  // keep every byte written (a DOS that took the writes into its buffers fails there).
  // Files still open are closed by Exit.
  virtual FileSearchResult FindFile(std::string_view pattern) = 0;
  virtual int CreateNewFile(std::string_view name) = 0;
  virtual int OpenForAppend(std::string_view name) = 0;
  virtual bool WriteFile(int handle, std::string_view bytes) = 0;
  virtual bool CloseFile(int handle) = 0;

  // The host's channel beside the report, or nullptr when it has none (DOS): the run then
  // does no work for it.
  virtual HostChannel* Channel() { return nullptr; }

  // The environment variable's value, or "" when it is not set.
  virtual std::string Environment(std::string_view name) = 0;

  // The text typed after the program name: leading blanks skipped, cut at the first
  // carriage return or NUL, letters a to z in capitals.
  virtual std::string CommandTail() = 0;

  // Ends the process with the low 8 bits of `code`, after the console is flushed and
  // open files are closed. A console that lost text makes a code of 0 end as 1.
  [[noreturn]] virtual void Exit(int code) = 0;
};

// InWordsWhenReady through InByte, ServiceTimer and InWord. A final machine passes itself, so
// that the calls are direct.
template <typename M>
bool InWordsOneAtATime(M& machine, std::uint16_t status_port, std::uint16_t data_port,
                       std::span<std::uint8_t> out, const std::int32_t& tick_count,
                       std::int32_t tick_limit) {
  for (std::size_t at = 0; at + 1 < out.size(); at += 2) {
    for (;;) {
      const std::uint8_t status = machine.InByte(status_port);
      machine.ServiceTimer();
      if (tick_count > tick_limit) [[unlikely]] return false;
      if ((status & ata::kStatusBsy) == 0) [[likely]] break;
    }
    const std::uint16_t word = machine.InWord(data_port);
    out[at] = static_cast<std::uint8_t>(word);
    out[at + 1] = static_cast<std::uint8_t>(word >> 8);
  }
  return true;
}

inline bool Machine::InWordsWhenReady(std::uint16_t status_port, std::uint16_t data_port,
                                      std::span<std::uint8_t> out, const std::int32_t& tick_count,
                                      std::int32_t tick_limit) {
  return InWordsOneAtATime(*this, status_port, data_port, out, tick_count, tick_limit);
}

// Interrupt numbers the program raises.
inline constexpr std::uint8_t kDiskInterrupt = 0x13;
inline constexpr std::uint8_t kDosInterrupt = 0x21;
inline constexpr std::uint8_t kMultiplexInterrupt = 0x2F;

}  // namespace zandrel
