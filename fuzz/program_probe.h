// The program's disk operations on a machine's drives, for a fuzz target that builds the
// machine. Apart from the target, since the disk and machine headers cannot share one file.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/machine.h"

namespace zandrel::fuzz {

// For each drive: DetectGeometry, then, when it found cylinders, ReadSector and a
// three-sector ReadSectors from `lba` (its top bit cleared).
void ProbeProgram(Machine& machine, const std::vector<std::int16_t>& drives, std::uint32_t lba);

}  // namespace zandrel::fuzz
