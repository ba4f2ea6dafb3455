// The emulated PC's I/O ports and timer ticks, reachable without a virtual call.
#pragma once

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>

#include "machine/ide_controller.h"
#include "machine/tick_timer.h"

namespace zandrel {

// The status and data registers of the device last selected answer from a window onto it:
// its status, and the words of its current block, which change only when the block runs out
// or a register is written.
struct PortWindow {
  static constexpr std::uint32_t kNoPort = 0x10000;  // equal to no 16-bit port

  std::uint32_t status_port = kNoPort;
  std::uint32_t data_port = kNoPort;   // kNoPort as well while the window is empty
  std::uint8_t status = 0;             // the device's status
  const std::uint8_t* next = nullptr;  // the next word of its window
  const std::uint8_t* end = nullptr;   // and the window's end
};

// The same port and timer services as the Machine interface, as direct calls: a port-level
// transfer reads the status and the data register for every word of every sector, and a
// call through the interface would cost more than the device's own register work. Each
// service here is one access; an IoSession makes many in a row cheaply.
class IoBus {
 public:
  // The bus owns the timer: the transfer loop then finds its tick count at a fixed place.
  IoBus(IdeController& ide, std::chrono::milliseconds tick, const std::function<void()>& handler)
      : ide_(ide), timer_(tick), handler_(handler) {}

  TickTimer& Timer() { return timer_; }

  std::uint8_t InByte(std::uint16_t port);
  std::uint16_t InWord(std::uint16_t port);
  void OutByte(std::uint16_t port, std::uint8_t value);
  // Hands each due tick to the timer handler.
  void ServiceTimer();

 private:
  friend class IoSession;

  // What the window cannot answer, done on the controller with window_ up to date first;
  // each leaves window_ taken afresh.
  [[gnu::noinline]] std::uint8_t ControllerInByte(std::uint16_t port);
  [[gnu::noinline]] std::uint16_t ControllerInWord(std::uint16_t port);
  [[gnu::noinline]] void ControllerOutByte(std::uint16_t port, std::uint8_t value);
  // The block in the window has been read to its end: the device moves on.
  [[gnu::noinline]] void BlockRead();
  // Takes the due ticks one by one, each handed to the handler.
  [[gnu::noinline]] void TakeTicks();

  // Tells the device how many words of the window were read.
  void Sync();
  // Takes the device's status and window afresh.
  void Refresh();

  IdeController& ide_;
  TickTimer timer_;
  const std::function<void()>& handler_;
  AtaDevice* device_ = nullptr;          // the selected device of the channel last written to
  std::uint32_t channel_base_ = 0;       // that channel's first port
  const std::uint8_t* start_ = nullptr;  // where the device's window began
  PortWindow window_;
};

// A run of port accesses, such as one port-level command. The window's word cursor is held
// in the session's own members, registers once inlined, so that the word read of a transfer
// step moves no shared memory; the ports and status it answers for are only read. An access
// that the window cannot answer, and a timer tick, hands the cursor back to the bus first
// and takes the window afresh after. Nothing else may use the bus while a session lasts.
class IoSession {
 public:
  explicit IoSession(IoBus& bus) : bus_(bus), next_(bus.window_.next), end_(bus.window_.end) {}
  ~IoSession() { Hand(); }
  IoSession(const IoSession&) = delete;
  IoSession& operator=(const IoSession&) = delete;

  [[gnu::always_inline]] std::uint8_t InByte(std::uint16_t port) {
    if (port == bus_.window_.status_port) [[likely]] return bus_.window_.status;
    Hand();
    const std::uint8_t value = bus_.ControllerInByte(port);
    Take();
    return value;
  }

  [[gnu::always_inline]] std::uint16_t InWord(std::uint16_t port) {
    if (port == bus_.window_.data_port) [[likely]] {
      std::uint16_t word;
      std::memcpy(&word, next_, sizeof word);
      if constexpr (std::endian::native == std::endian::big) {
        word = static_cast<std::uint16_t>((word >> 8) | (word << 8));
      }
      next_ += sizeof word;
      if (next_ == end_) [[unlikely]] {
        Hand();
        bus_.BlockRead();
        Take();
      }
      return word;
    }
    Hand();
    const std::uint16_t value = bus_.ControllerInWord(port);
    Take();
    return value;
  }

  void OutByte(std::uint16_t port, std::uint8_t value) {
    Hand();
    bus_.ControllerOutByte(port, value);
    Take();
  }

  [[gnu::always_inline]] void ServiceTimer() {
    if (bus_.timer_.MayHaveTick()) [[unlikely]] {
      Hand();
      bus_.TakeTicks();
      Take();
    }
  }

 private:
  void Hand() { bus_.window_.next = next_; }
  void Take() {
    next_ = bus_.window_.next;
    end_ = bus_.window_.end;
  }

  IoBus& bus_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
};

inline std::uint8_t IoBus::InByte(std::uint16_t port) { return IoSession(*this).InByte(port); }
inline std::uint16_t IoBus::InWord(std::uint16_t port) { return IoSession(*this).InWord(port); }
inline void IoBus::OutByte(std::uint16_t port, std::uint8_t value) {
  IoSession(*this).OutByte(port, value);
}
inline void IoBus::ServiceTimer() { IoSession(*this).ServiceTimer(); }

}  // namespace zandrel
