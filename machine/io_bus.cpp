// The direct port path's accesses that go to the controller.
#include "machine/io_bus.h"

#include <span>

namespace zandrel {

// Carries out the port accesses that the cached window cannot answer. Sync first tells the device
// how many words were read from the window, then the controller does the access, and Refresh takes
// the status and window anew. A write also picks the selected device again, after Sync has settled
// the old one.
std::uint8_t IoBus::ControllerInByte(std::uint16_t port) {
  Sync();
  const std::uint8_t value = ide_.InByte(port);
  Refresh();
  return value;
}

std::uint16_t IoBus::ControllerInWord(std::uint16_t port) {
  Sync();
  const std::uint16_t value = ide_.InWord(port);
  Refresh();
  return value;
}

void IoBus::ControllerOutByte(std::uint16_t port, std::uint8_t value) {
  Sync();
  ide_.OutByte(port, value);
  // Only a write can change which device a channel has selected.
  device_ = ide_.SelectedAt(port);
  // Port 1F6h gives base 1F0h and status port 1F7h.
  channel_base_ = port & ~7u;
  window_.status_port = device_ != nullptr ? channel_base_ + 7 : PortWindow::kNoPort;
  Refresh();
}

void IoBus::BlockRead() {
  Sync();
  Refresh();
}

void IoBus::TakeTicks() {
  while (timer_.TakeTick()) {
    if (handler_) handler_();
  }
}

void IoBus::Sync() {
  if (device_ != nullptr) {
    device_->ConsumeWords(static_cast<std::size_t>(window_.next - start_) / 2);
  }
  // Moving the start forward keeps a second Sync from reporting the same words again.
  start_ = window_.next;
}

void IoBus::Refresh() {
  if (device_ == nullptr) {
    window_.data_port = PortWindow::kNoPort;
    start_ = window_.next = window_.end = nullptr;
    return;
  }
  window_.status = device_->Status();
  const std::span<const std::uint8_t> window = device_->DataWindow();
  window_.data_port = window.empty() ? PortWindow::kNoPort : channel_base_;
  start_ = window_.next = window.data();
  window_.end = window.data() + window.size();
}

}  // namespace zandrel
