// The version calls of DOS and of the Windows multiplex interface that the program makes and
// the emulated PC answers.
#pragma once

#include <cstdint>

namespace zandrel::dos {

// INT 21h AX=3306h GET TRUE VERSION: BL = major, BH = minor.
inline constexpr std::uint16_t kGetTrueVersion = 0x3306;
// INT 2Fh AX=160Ah GET WINDOWS VERSION: AX = 0 when Windows answers, BH = major, BL = minor.
inline constexpr std::uint16_t kGetWindowsVersion = 0x160A;

}  // namespace zandrel::dos
