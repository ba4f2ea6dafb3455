// The operating-system line.
#include "program/operating_system.h"

#include "hw/dos.h"
#include "report_texts/lines.h"

namespace zandrel {
namespace {

// Major version, ".", and the minor one with at least two digits.
std::string VersionText(std::uint8_t major, std::uint8_t minor) {
  std::string minor_text = std::to_string(minor);
  if (minor_text.size() < 2) minor_text = "0" + minor_text;
  return std::to_string(major) + "." + minor_text;
}

}  // namespace

OperatingSystem DetectOperatingSystem(Machine& machine) {
  // One register record for both calls; the second sees what the first left.
  Registers regs;
  regs.ax = dos::kGetTrueVersion;
  machine.Interrupt(kDosInterrupt, regs);
  const std::uint8_t dos_major = regs.bl();
  const std::uint8_t dos_minor = regs.bh();

  regs.ax = dos::kGetWindowsVersion;
  machine.Interrupt(kMultiplexInterrupt, regs);
  std::uint8_t windows_major = 0;
  std::uint8_t windows_minor = 0;
  if (regs.ax == 0) {
    windows_major = regs.bh();
    windows_minor = regs.bl();
  }
  OperatingSystem os;
  os.DosText = "DOS " + VersionText(dos_major, dos_minor);
  if (windows_major != 0) os.WindowsText = "WINDOWS " + VersionText(windows_major, windows_minor);
  return os;
}

std::string OperatingSystemLine(const OperatingSystem& os) {
  if (os.WindowsText.empty()) return report_texts::kOsStart + os.DosText;
  return report_texts::kOsStart + os.DosText + "  " + os.WindowsText;
}

}  // namespace zandrel
