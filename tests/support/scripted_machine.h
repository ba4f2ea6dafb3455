// A machine for tests: interrupts and ports answered by scripts, console and files in memory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/emulated/bios/memory_map.h"

namespace zandrel::testing {

class ScriptedMachine : public Machine {
 public:
  // Answers an interrupt: gets the number, the registers (in and out) and the memory map.
  std::function<void(std::uint8_t, Registers&, MemoryMap&)> on_interrupt;
  // InByte and InWord call these without checking, so a test may replace them but must not leave
  // them empty.
  std::function<std::uint8_t(std::uint16_t)> on_in_byte = [](std::uint16_t) { return 0xFF; };
  std::function<std::uint16_t(std::uint16_t)> on_in_word = [](std::uint16_t) { return 0xFFFF; };
  std::function<void(std::uint16_t, std::uint8_t)> on_out_byte;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> port_writes;

  std::string console;  // a line end shows as "\n"
  std::map<std::string, std::string> files;  // name -> contents
  std::vector<std::string> fail_writes_of;   // WriteFile to these names fails
  std::vector<std::string> fail_closes_of;   // CloseFile of these names fails
  std::vector<std::string> closed;           // the names CloseFile was given, in order
  bool search_fails = false;
  bool open_fails = false;
  std::map<std::string, std::string> environment;
  std::string command_tail;
  HostChannel* channel = nullptr;  // the host's channel; none, as on DOS, by default

  // Timer: the test decides when ticks are due.
  std::function<void()> timer_handler;
  bool timer_enabled = false;
  int due_ticks = 0;
  int timer_enables = 0;

  // Registers as they were on entry, before on_interrupt changes them; the interrupt number is not
  // kept.
  std::vector<Registers> interrupts_seen;
  MemoryMap memory;

  void Interrupt(std::uint8_t number, Registers& regs) override {
    interrupts_seen.push_back(regs);
    if (on_interrupt) on_interrupt(number, regs, memory);
  }
  std::uint8_t InByte(std::uint16_t port) override { return on_in_byte(port); }
  void OutByte(std::uint16_t port, std::uint8_t value) override {
    port_writes.emplace_back(port, value);
    if (on_out_byte) on_out_byte(port, value);
  }
  std::uint16_t InWord(std::uint16_t port) override { return on_in_word(port); }
  FarPointer BufferAddress(std::span<std::uint8_t> buffer) override { return memory.Map(buffer); }

  void SetTimerHandler(std::function<void()> handler) override { timer_handler = std::move(handler); }
  void EnableTimer() override {
    timer_enabled = true;
    ++timer_enables;
  }
  void DisableTimer() override {
    timer_enabled = false;
    // Pending ticks are dropped, so enabling the timer again does not deliver old ones.
    due_ticks = 0;
  }
  void ServiceTimer() override {
    // Both conditions are tested again before each tick, so the handler may stop the timer itself:
    // with 3 ticks due and DisableTimer called in the second, the handler runs twice.
    while (timer_enabled && due_ticks > 0) {
      --due_ticks;
      timer_handler();
    }
  }

  void ConsoleWrite(std::string_view text) override { console.append(text); }
  void ConsoleLineEnd() override { console.push_back('\n'); }

  FileSearchResult FindFile(std::string_view pattern) override {
    if (search_fails) return FileSearchResult::kFailed;
    return files.count(std::string(pattern)) ? FileSearchResult::kFound : FileSearchResult::kNotFound;
  }
  int CreateNewFile(std::string_view name) override {
    if (open_fails || files.count(std::string(name))) return -1;
    return Open(name);
  }
  int OpenForAppend(std::string_view name) override {
    if (open_fails || !files.count(std::string(name))) return -1;
    return Open(name);
  }
  bool WriteFile(int handle, std::string_view bytes) override {
    const std::string& name = handles_.at(static_cast<std::size_t>(handle));
    for (const std::string& failing : fail_writes_of) {
      if (failing == name) return false;
    }
    files[name].append(bytes);
    return true;
  }
  bool CloseFile(int handle) override {
    const std::string& name = handles_.at(static_cast<std::size_t>(handle));
    closed.push_back(name);
    for (const std::string& failing : fail_closes_of) {
      if (failing == name) return false;
    }
    return true;
  }

  HostChannel* Channel() override { return channel; }

  std::string Environment(std::string_view name) override {
    auto found = environment.find(std::string(name));
    return found == environment.end() ? "" : found->second;
  }
  std::string CommandTail() override { return command_tail; }
  // The run returns its exit code and only main ends the process, so no test gets here.
  [[noreturn]] void Exit(int) override { std::abort(); }

 private:
  int Open(std::string_view name) {
    // Indexing adds an empty entry for a new name, so a created file is found before its first
    // write; existing contents stay.
    files[std::string(name)];
    handles_.emplace_back(name);
    return static_cast<int>(handles_.size() - 1);
  }
  // The handle is the index here. Entries are never removed, so handles stay valid.
  std::vector<std::string> handles_;
};

}  // namespace zandrel::testing
