// The emulated PC's I/O ports and timer ticks, reachable without a virtual call.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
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

  // The status and data registers of the device last selected answer from a window onto
  // it: its status, and the words of its current block, which change only when the block
  // runs out or a register is written. Every other port goes through the controller.
  std::uint8_t InByte(std::uint16_t port) {
    if (port == status_port_) return status_;
    Sync();
    const std::uint8_t value = ide_.InByte(port);
    Refresh();
    return value;
  }
  std::uint16_t InWord(std::uint16_t port) {
    if (port == data_port_ && next_ != end_) {
      std::uint16_t word;
      std::memcpy(&word, next_, sizeof word);
      if constexpr (std::endian::native == std::endian::big) {
        word = static_cast<std::uint16_t>((word >> 8) | (word << 8));
      }
      next_ += sizeof word;
      if (next_ == end_) {
        // The block has run out: the device moves on (its status with it).
        Sync();
        Refresh();
      }
      return word;
    }
    Sync();
    const std::uint16_t value = ide_.InWord(port);
    Refresh();
    return value;
  }
  void OutByte(std::uint16_t port, std::uint8_t value) {
    Sync();
    ide_.OutByte(port, value);
    // Only a write can change which device a channel has selected.
    device_ = ide_.SelectedAt(port);
    const std::uint32_t base = port & ~7u;
    status_port_ = device_ != nullptr ? base + 7 : kNoPort;
    data_port_ = device_ != nullptr ? base : kNoPort;
    Refresh();
  }

  // Hands each due tick to the timer handler.
  void ServiceTimer() {
    while (timer_.TakeTick()) {
      if (handler_) handler_();
    }
  }

 private:
  static constexpr std::uint32_t kNoPort = 0x10000;  // equal to no 16-bit port

  // Tells the device how many words of its window were read.
  void Sync() {
    if (device_ != nullptr) device_->ConsumeWords((next_ - start_) / 2);
    start_ = next_;
  }
  // Takes the device's status and window afresh.
  void Refresh() {
    if (device_ == nullptr) {
      start_ = next_ = end_ = nullptr;
      return;
    }
    status_ = device_->Status();
    const std::span<const std::uint8_t> window = device_->DataWindow();
    start_ = next_ = window.data();
    end_ = window.data() + window.size();
  }

  IdeController& ide_;
  AtaDevice* device_ = nullptr;  // the selected device of the channel last written to
  std::uint32_t status_port_ = kNoPort;
  std::uint32_t data_port_ = kNoPort;
  std::uint8_t status_ = 0;                // device_'s status
  const std::uint8_t* start_ = nullptr;    // device_'s window: where it began,
  const std::uint8_t* next_ = nullptr;     // the next word,
  const std::uint8_t* end_ = nullptr;      // and its end
  TickTimer& timer_;
  const std::function<void()>& handler_;
};

}  // namespace zandrel
