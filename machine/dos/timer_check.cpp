// TIMERCHK.COM: shows the one-second event of the DOS machine against the BIOS tick count.
// It prints the INT 1Ch vector it found, the BIOS ticks from enabling to each of four events,
// the events that came while the timer was disabled for 40 ticks, and the vector again.
// Run twice, the second run's first vector shows whether the first gave INT 1Ch back. With
// the word CRITICAL it also shows its critical-error handler's answer; with BREAK it raises
// INT 23h after hooking the timer and must end there, with exit code 1. It shows its command
// tail and the environment's TKHEADS too.
// Numbers are shown with the sign's column of NumberText.
#include <cstdint>
#include <string>

#include "base/number_text.h"
#include "machine/dos/dos_pc.h"

namespace {

constexpr int kEvents = 4;
constexpr std::uint32_t kDisabledTicks = 40;
constexpr std::uint32_t kGiveUpTicks = 200;

std::string Hex4(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int shift = 12; shift >= 0; shift -= 4) text.push_back(kDigits[(value >> shift) & 0xF]);
  return text;
}

std::string TimerVector(zandrel::Machine& machine) {
  zandrel::Registers regs;
  regs.ax = 0x351C;  // get the INT 1Ch vector: ES:BX
  machine.Interrupt(zandrel::kDosInterrupt, regs);
  return Hex4(regs.es) + ":" + Hex4(regs.bx);
}

void Line(zandrel::Machine& machine, const std::string& text) {
  machine.ConsoleWrite(text);
  machine.ConsoleLineEnd();
}

}  // namespace

int main() {
  zandrel::Machine& machine = zandrel::TheDosPc();
  Line(machine, "Vector before: " + TimerVector(machine));
  Line(machine, "Command tail: [" + machine.CommandTail() + "]");
  Line(machine, "TKHEADS: [" + machine.Environment("TKHEADS") + "]");
  std::uint32_t at_event[kEvents] = {};
  int events = 0;
  machine.SetTimerHandler([&] {
    if (events < kEvents) at_event[events] = zandrel::BiosTickCount();
    ++events;
  });
  Line(machine, "Vector hooked: " + TimerVector(machine));

  // DOS raises INT 24h on a critical error and INT 23h on Ctrl-C or Ctrl-Break; DOSBox does
  // neither by itself, so the program raises them as DOS would.
  if (machine.CommandTail() == "CRITICAL") {
    std::uint16_t answer = 0x0000;  // AH: a read, on drive A:
    asm volatile("int $0x24" : "+a"(answer) : : "memory", "cc");
    Line(machine, "Critical error answer: " + zandrel::NumberText(answer & 0xFF));
  }
  if (machine.CommandTail() == "BREAK") {
    asm volatile("int $0x23" : : : "memory", "cc");
    Line(machine, "Ctrl-C did not end the run");
    machine.Exit(0);
  }

  // Enabled just after a tick, so that the BIOS count and the hook's count agree.
  std::uint32_t start = zandrel::BiosTickCount();
  while (zandrel::BiosTickCount() == start) {
  }
  start = zandrel::BiosTickCount();
  machine.EnableTimer();
  while (events < kEvents && zandrel::BiosTickCount() - start < kGiveUpTicks) machine.ServiceTimer();
  machine.DisableTimer();
  for (int i = 0; i < events && i < kEvents; ++i) {
    Line(machine, "Event " + zandrel::NumberText(i + 1) + " after " +
                      zandrel::NumberText(static_cast<std::int32_t>(at_event[i] - start)) + " ticks");
  }

  const int enabled_events = events;
  const std::uint32_t disabled_at = zandrel::BiosTickCount();
  while (zandrel::BiosTickCount() - disabled_at < kDisabledTicks) machine.ServiceTimer();
  Line(machine, "Events while disabled: " + zandrel::NumberText(events - enabled_events));
  machine.Exit(0);
  __builtin_unreachable();  // Exit is a virtual call, which GCC does not take as noreturn
}
