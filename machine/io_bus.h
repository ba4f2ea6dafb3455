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

  // The status and data registers of the device last selected answer straight from it;
  // every other port goes through the controller.
  std::uint8_t InByte(std::uint16_t port) {
    if (port == status_port_) return device_->Status();
    return ide_.InByte(port);
  }
  std::uint16_t InWord(std::uint16_t port) {
    if (port == data_port_) return device_->ReadData();
    return ide_.InWord(port);
  }
  void OutByte(std::uint16_t port, std::uint8_t value) {
    ide_.OutByte(port, value);
    // Only a write can change which device a channel has selected.
    device_ = ide_.SelectedAt(port);
    const std::uint32_t base = port & ~7u;
    status_port_ = device_ != nullptr ? base + 7 : kNoPort;
    data_port_ = device_ != nullptr ? base : kNoPort;
  }

  // Hands each due tick to the timer handler.
  void ServiceTimer() {
    while (timer_.TakeTick()) {
      if (handler_) handler_();
    }
  }

 private:
  static constexpr std::uint32_t kNoPort = 0x10000;  // equal to no 16-bit port

  IdeController& ide_;
  AtaDevice* device_ = nullptr;  // the selected device of the channel last written to
  std::uint32_t status_port_ = kNoPort;
  std::uint32_t data_port_ = kNoPort;
  TickTimer& timer_;
  const std::function<void()>& handler_;
};

}  // namespace zandrel
