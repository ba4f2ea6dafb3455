// The x86 in and out instructions, for the two machines that reach real ports: the host's
// (machine/passthrough/io_ports.cpp, ZANDREL_IDE=host) and the DOS program's (machine/dos/).
#pragma once

#include <cstdint>

namespace zandrel {

inline std::uint8_t InByteInstruction(std::uint16_t port) {
  std::uint8_t value;
  __asm__ __volatile__("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void OutByteInstruction(std::uint16_t port, std::uint8_t value) {
  __asm__ __volatile__("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline std::uint16_t InWordInstruction(std::uint16_t port) {
  std::uint16_t value;
  __asm__ __volatile__("inw %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

}  // namespace zandrel
