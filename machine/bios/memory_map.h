// Real-mode addresses for the program's buffers, so that interrupts can reach them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/machine.h"

namespace zandrel {

// Gives each buffer the program hands out a segment of its own (offset 0), and turns a
// segment and offset back into bytes, never beyond the buffer that was mapped.
class MemoryMap {
 public:
  // The address of the buffer's first byte; the same buffer gets the same address again.
  FarPointer Map(std::span<std::uint8_t> buffer);

  // The `length` bytes at `address`, or an empty span when they do not all lie inside
  // one mapped buffer.
  std::span<std::uint8_t> Resolve(FarPointer address, std::size_t length) const;

 private:
  static constexpr std::uint16_t kFirstSegment = 0x1000;
  static constexpr std::size_t kMaxBuffers = 256;
  std::vector<std::span<std::uint8_t>> buffers_;  // segment kFirstSegment + i maps buffers_[i]
  std::size_t next_ = 0;                          // slot reused once all are taken
};

}  // namespace zandrel
