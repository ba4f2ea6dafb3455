// The operating system the program runs under: DOS's true version and a running Windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/machine.h"

namespace zandrel {

struct OperatingSystem {
  std::string DosText;      // "DOS 7.10"
  std::string WindowsText;  // "WINDOWS 4.10", or "" when no Windows answers (plain DOS)
};

// Asks DOS (INT 21h AX=3306h) and the Windows multiplex interface (INT 2Fh AX=160Ah).
OperatingSystem DetectOperatingSystem(Machine& machine);

// "OS:  DOS 7.10", followed by two blanks and the Windows text when there is one.
std::string OperatingSystemLine(const OperatingSystem& os);

}  // namespace zandrel
