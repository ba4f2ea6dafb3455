// Little-endian loads and stores of on-disk and in-memory fields, byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zandrel {

// Reads and writes 16-, 32- and 64-bit fields at any byte offset, low byte first whatever the
// host's own byte order or alignment. Each wider unsigned access is made of two of the next
// narrower one, so the order of bytes is settled in the 16-bit pair alone. Offsets count bytes,
// not fields, and the caller must keep the whole field within the span.
inline std::uint16_t Load16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t Load32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // The upper half is widened before the shift, so its top bit never reaches a sign bit: bytes 78
  // 56 34 12 give 0x5678 | 0x1234 << 16 = 0x12345678.
  return static_cast<std::uint32_t>(Load16(bytes, offset)) |
         (static_cast<std::uint32_t>(Load16(bytes, offset + 2)) << 16);
}

inline std::uint64_t Load64(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint64_t>(Load32(bytes, offset)) |
         (static_cast<std::uint64_t>(Load32(bytes, offset + 4)) << 32);
}

// A 32-bit field read as signed: values of 2^31 and more come out negative.
inline std::int32_t LoadSigned32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::int32_t>(Load32(bytes, offset));
}

inline void Store16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void Store32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  Store16(bytes, offset, static_cast<std::uint16_t>(value));
  Store16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void Store64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
  Store32(bytes, offset, static_cast<std::uint32_t>(value));
  Store32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace zandrel
