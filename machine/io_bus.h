// The emulated PC's I/O ports and timer ticks, reachable without a virtual call.
#pragma once

#include <cstdint>
#include <functional>

#include "machine/ide_controller.h"
#include "machine/tick_timer.h"

namespace zandrel {

// The same port and timer services as the Machine interface, as direct calls: a port-level
// transfer reads the status and the data register for every word of every sector, and a
// call through the interface would cost more than the device's own register work.
class IoBus {
 public:
  IoBus(IdeController& ide, TickTimer& timer, const std::function<void()>& handler)
      : ide_(ide), timer_(timer), handler_(handler) {}

  std::uint8_t InByte(std::uint16_t port) { return ide_.InByte(port); }
  void OutByte(std::uint16_t port, std::uint8_t value) { ide_.OutByte(port, value); }
  std::uint16_t InWord(std::uint16_t port) { return ide_.InWord(port); }

  // Hands each due tick to the timer handler.
  void ServiceTimer() {
    while (timer_.TakeTick()) {
      if (handler_) handler_();
    }
  }

 private:
  IdeController& ide_;
  TickTimer& timer_;
  const std::function<void()>& handler_;
};

}  // namespace zandrel
