// The scripted PC the search's tests read through: one BIOS disk of 130 x 16 x 63 sectors with
// extensions, and the report and the disk access wired to that machine.
#pragma once

#include <gtest/gtest.h>

#include "disk/disk_access.h"
#include "report/report_line.h"
#include "search/superblock.h"
#include "tests/support/disk_records.h"
#include "tests/support/fake_bios.h"
#include "tests/support/scripted_machine.h"

namespace zandrel::testing {

struct SearchFixture : ::testing::Test {
  ScriptedMachine machine;
  FakeBios bios;
  Report report;
  DiskAccess io;
  const DiskRecord disk = BiosDisk(130, 16, 63).WithExtensions();
  PreviousSuperblock previous;

  void SetUp() override {
    bios.ch = 129;
    bios.cl = 63;
    bios.dh = 15;
    bios.sectors = 130 * 16 * 63;
    report.machine = &machine;
    io.machine = &machine;
    machine.on_interrupt = [this](std::uint8_t n, Registers& r, MemoryMap& m) { bios(n, r, m); };
  }
};

}  // namespace zandrel::testing
