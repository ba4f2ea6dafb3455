// Real-mode addresses for the program's buffers, so that interrupts can reach them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/machine.h"

namespace zandrel {

// Gives each buffer the program hands out a segment of its own (offset 0), and turns a
// segment and offset back into bytes, never beyond the buffer that was mapped. A buffer that
// the program only reads may have its bytes lent from elsewhere instead of written into it.
class MemoryMap {
 public:
  // The address of the buffer's first byte; the same buffer gets the same address again.
  FarPointer Map(std::span<std::uint8_t> buffer);

  // The `length` bytes at `address`, or an empty span when they do not all lie inside
  // one mapped buffer. They may be written: what was lent to their buffer is dropped.
  std::span<std::uint8_t> Resolve(FarPointer address, std::size_t length);

  // Whether the `length` bytes at `address` are the whole of a buffer marked by View.
  bool Lendable(FarPointer address, std::size_t length) const;
  // For such a buffer: its bytes are now the buffer's size at `bytes`, which stay unchanged
  // until the next Lend.
  void Lend(FarPointer address, const std::uint8_t* bytes);
  // Marks the mapped `buffer` as one the program only reads, and returns where its bytes lie:
  // what was lent to it since the last Resolve, else the buffer itself.
  std::span<const std::uint8_t> View(std::span<std::uint8_t> buffer);

 private:
  struct Slot {
    std::span<std::uint8_t> buffer;
    bool read_only = false;              // marked by View
    const std::uint8_t* lent = nullptr;  // where its bytes lie instead; nullptr: in it
  };

  static constexpr std::uint16_t kFirstSegment = 0x1000;
  static constexpr std::size_t kMaxBuffers = 256;
  // The slot of `address` when `length` bytes from it lie inside its buffer, else nullptr.
  const Slot* SlotOf(FarPointer address, std::size_t length) const;

  std::vector<Slot> slots_;  // segment kFirstSegment + i maps slots_[i]
  std::size_t next_ = 0;     // slot reused once all are taken
};

}  // namespace zandrel
