// 32-bit and 16-bit signed arithmetic that wraps as two's complement, as the PC's does.
#pragma once

#include <cstdint>

namespace zandrel {

// Computed in unsigned, converted back (modular since C++20): never undefined behaviour.
constexpr std::int32_t Add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t Sub32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t Mul32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// Truncating division; the one quotient that does not fit (INT32_MIN / -1) wraps.
constexpr std::int32_t Div32(std::int32_t a, std::int32_t b) {
  return (b == -1) ? Sub32(0, a) : a / b;
}
constexpr std::int32_t Mod32(std::int32_t a, std::int32_t b) { return (b == -1) ? 0 : a % b; }

constexpr std::int16_t Wrap16(std::int32_t value) { return static_cast<std::int16_t>(value); }

}  // namespace zandrel
