// Little-endian loads of on-disk and in-memory fields, byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zandrel {

inline std::uint16_t Load16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t Load32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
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
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace zandrel
