// Real-mode addresses for the program's buffers.
#include "machine/bios/memory_map.h"

namespace zandrel {

// Each buffer sits in a slot whose index added to the first segment is its address, so Resolve
// finds it by subtraction alone and needs no search.
FarPointer MemoryMap::Map(std::span<std::uint8_t> buffer) {
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    if (buffers_[i].data() == buffer.data() && buffers_[i].size() == buffer.size()) {
      return {static_cast<std::uint16_t>(kFirstSegment + i), 0};
    }
  }
  std::size_t slot;
  if (buffers_.size() < kMaxBuffers) {
    slot = buffers_.size();
    buffers_.push_back(buffer);
  } else {
    // With all 256 slots taken they are reused in turn, so an address handed out earlier for this
    // slot now reaches the new buffer.
    slot = next_;
    next_ = (next_ + 1) % kMaxBuffers;
    buffers_[slot] = buffer;
  }
  return {static_cast<std::uint16_t>(kFirstSegment + slot), 0};
}

std::span<std::uint8_t> MemoryMap::Resolve(FarPointer address, std::size_t length) const {
  if (address.segment < kFirstSegment) return {};
  const std::size_t slot = address.segment - kFirstSegment;
  if (slot >= buffers_.size()) return {};
  const std::span<std::uint8_t> buffer = buffers_[slot];
  // Testing the offset first keeps the subtraction from wrapping.
  if (address.offset > buffer.size() || length > buffer.size() - address.offset) return {};
  return buffer.subspan(address.offset, length);
}

}  // namespace zandrel
