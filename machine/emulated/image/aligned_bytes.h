// Memory aligned as the kernel wants it: a page for the fastest copies, a device's logical
// block for reads past the page cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace zandrel {

struct AlignedDelete {
  std::align_val_t alignment;
  void operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, alignment); }
};
using AlignedBytes = std::unique_ptr<std::uint8_t[], AlignedDelete>;

// `size` bytes at an address that is a multiple of `alignment` (a power of two); empty when
// no memory can be had.
inline AlignedBytes AllocateAligned(std::size_t size, std::size_t alignment) {
  const std::align_val_t aligned{alignment};
  return AlignedBytes(static_cast<std::uint8_t*>(::operator new[](size, aligned, std::nothrow)),
                      AlignedDelete{aligned});
}

}  // namespace zandrel
