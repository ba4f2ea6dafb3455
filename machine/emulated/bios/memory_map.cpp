// Real-mode addresses for the program's buffers.
#include "machine/emulated/bios/memory_map.h"

namespace zandrel {

FarPointer MemoryMap::Map(std::span<std::uint8_t> buffer) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].buffer.data() == buffer.data() && slots_[i].buffer.size() == buffer.size()) {
      return {static_cast<std::uint16_t>(kFirstSegment + i), 0};
    }
  }
  std::size_t slot;
  if (slots_.size() < kMaxBuffers) {
    slot = slots_.size();
    slots_.push_back({buffer});
  } else {
    slot = next_;
    next_ = (next_ + 1) % kMaxBuffers;
    slots_[slot] = {buffer};
  }
  return {static_cast<std::uint16_t>(kFirstSegment + slot), 0};
}

const MemoryMap::Slot* MemoryMap::SlotOf(FarPointer address, std::size_t length) const {
  if (address.segment < kFirstSegment) return nullptr;
  const std::size_t slot = address.segment - kFirstSegment;
  if (slot >= slots_.size()) return nullptr;
  const std::span<std::uint8_t> buffer = slots_[slot].buffer;
  if (address.offset > buffer.size() || length > buffer.size() - address.offset) return nullptr;
  return &slots_[slot];
}

std::span<std::uint8_t> MemoryMap::Resolve(FarPointer address, std::size_t length) {
  const Slot* found = SlotOf(address, length);
  if (found == nullptr) return {};
  Slot& slot = slots_[static_cast<std::size_t>(found - slots_.data())];
  slot.lent = nullptr;
  return slot.buffer.subspan(address.offset, length);
}

bool MemoryMap::Lendable(FarPointer address, std::size_t length) const {
  const Slot* slot = SlotOf(address, length);
  return slot != nullptr && slot->read_only && address.offset == 0 &&
         length == slot->buffer.size();
}

void MemoryMap::Lend(FarPointer address, const std::uint8_t* bytes) {
  const Slot* found = SlotOf(address, 0);
  if (found == nullptr || !found->read_only || address.offset != 0) return;
  slots_[static_cast<std::size_t>(found - slots_.data())].lent = bytes;
}

std::span<const std::uint8_t> MemoryMap::View(std::span<std::uint8_t> buffer) {
  for (Slot& slot : slots_) {
    if (slot.buffer.data() == buffer.data() && slot.buffer.size() == buffer.size()) {
      slot.read_only = true;
      if (slot.lent != nullptr) return {slot.lent, buffer.size()};
      break;
    }
  }
  return buffer;
}

}  // namespace zandrel
