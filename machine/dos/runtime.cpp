// What a freestanding build of the program calls out of line: the memory functions, the heap
// behind operator new and delete, 64-bit division, and the standard library's error hooks.
#include <cstddef>
#include <cstdint>
#include <new>

#include "machine/dos/dos_pc.h"

extern "C" {

void* memcpy(void* to, const void* from, std::size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (count-- > 0) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, std::size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d <= s || d >= s + count) return memcpy(to, from, count);
  while (count-- > 0) d[count] = s[count];
  return to;
}

void* memset(void* to, int byte, std::size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  while (count-- > 0) *d++ = static_cast<unsigned char>(byte);
  return to;
}

int memcmp(const void* a, const void* b, std::size_t count) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; count > 0; --count, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* text, int byte, std::size_t count) {
  const auto* s = static_cast<const unsigned char*>(text);
  for (; count > 0; --count, ++s) {
    if (*s == static_cast<unsigned char>(byte)) return const_cast<unsigned char*>(s);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// 64-bit division by shifts and subtractions: the 32-bit libgcc cannot run in a 16-bit
// segment.
std::uint64_t __udivmoddi4(std::uint64_t n, std::uint64_t d, std::uint64_t* remainder) {
  std::uint64_t quotient = 0;
  std::uint64_t rest = 0;
  if (d != 0) {
    for (int bit = 63; bit >= 0; --bit) {
      rest = (rest << 1) | ((n >> bit) & 1);
      if (rest >= d) {
        rest -= d;
        quotient |= std::uint64_t{1} << bit;
      }
    }
  }
  if (remainder) *remainder = rest;
  return quotient;
}

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) { return __udivmoddi4(n, d, nullptr); }

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
  std::uint64_t rest;
  __udivmoddi4(n, d, &rest);
  return rest;
}

// Signed: the quotient truncates toward zero, the remainder takes the dividend's sign.
std::int64_t __divdi3(std::int64_t n, std::int64_t d) {
  const std::uint64_t un = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::uint64_t ud = d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
  const std::uint64_t q = __udivmoddi4(un, ud, nullptr);
  return static_cast<std::int64_t>((n < 0) != (d < 0) ? 0 - q : q);
}

std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
  const std::uint64_t un = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::uint64_t ud = d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
  std::uint64_t r;
  __udivmoddi4(un, ud, &r);
  return static_cast<std::int64_t>(n < 0 ? 0 - r : r);
}

// Static objects are never destroyed: the process ends through Exit.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void __cxa_pure_virtual() { zandrel::DosFatal("Internal error."); }
void abort() { zandrel::DosFatal("Internal error."); }

// The heap: the space between the program's variables and the stack, set by the linker
// script.
extern char __heap_start[];
extern char __heap_end[];

}  // extern "C"

namespace {

// Blocks follow each other from __heap_start to __heap_end, each a 4-byte header (its size,
// the header included, a multiple of 4, with bit 0 set while the block is in use) and then
// its bytes. Free neighbours are joined when an allocation walks over them.
constexpr std::uint32_t kInUse = 1;
bool heap_ready = false;

std::uint32_t& HeaderAt(char* block) { return *reinterpret_cast<std::uint32_t*>(block); }

void* Allocate(std::size_t size) {
  char* const end = __heap_end;
  if (!heap_ready) {
    heap_ready = true;
    HeaderAt(__heap_start) = static_cast<std::uint32_t>(end - __heap_start) & ~3u;
  }
  if (size > static_cast<std::size_t>(end - __heap_start)) return nullptr;
  const std::uint32_t needed = ((static_cast<std::uint32_t>(size) + 3) & ~3u) + 4;
  for (char* block = __heap_start; block + 4 <= end;) {
    std::uint32_t& header = HeaderAt(block);
    if ((header & kInUse) == 0) {
      for (char* next = block + header; next + 4 <= end && (HeaderAt(next) & kInUse) == 0;
           next = block + header) {
        header += HeaderAt(next);
      }
      if (header >= needed) {
        if (header - needed >= 8) {
          HeaderAt(block + needed) = header - needed;
          header = needed;
        }
        header |= kInUse;
        return block + 4;
      }
    }
    block += header & ~kInUse;
  }
  return nullptr;
}

void Free(void* bytes) {
  if (bytes != nullptr) HeaderAt(static_cast<char*>(bytes) - 4) &= ~kInUse;
}

void* AllocateOrEnd(std::size_t size) {
  void* bytes = Allocate(size);
  if (bytes == nullptr) zandrel::DosFatal("Not enough memory.");
  return bytes;
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrEnd(size); }
void* operator new[](std::size_t size) { return AllocateOrEnd(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* bytes) noexcept { Free(bytes); }
void operator delete[](void* bytes) noexcept { Free(bytes); }
void operator delete(void* bytes, std::size_t) noexcept { Free(bytes); }
void operator delete[](void* bytes, std::size_t) noexcept { Free(bytes); }

// The standard library's error hooks: without exceptions, each ends the run in one line.
namespace std {
void __throw_bad_alloc() { zandrel::DosFatal("Not enough memory."); }
void __throw_bad_array_new_length() { zandrel::DosFatal("Not enough memory."); }
void __throw_length_error(const char*) { zandrel::DosFatal("Not enough memory."); }
void __throw_logic_error(const char*) { zandrel::DosFatal("Internal error."); }
void __throw_out_of_range(const char*) { zandrel::DosFatal("Internal error."); }
void __throw_out_of_range_fmt(const char*, ...) { zandrel::DosFatal("Internal error."); }
void __throw_invalid_argument(const char*) { zandrel::DosFatal("Internal error."); }
void __throw_bad_function_call() { zandrel::DosFatal("Internal error."); }
void __throw_bad_optional_access() { zandrel::DosFatal("Internal error."); }
}  // namespace std
