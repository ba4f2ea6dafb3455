// Port-level sector read.
#include "disk/ata_read.h"

namespace zandrel {

bool AtaReadSectors(DiskAccess&, std::span<std::uint8_t>, const DiskRecord&, std::int32_t,
                    std::int16_t) {
  // No IDE device can be reached yet.
  return false;
}

}  // namespace zandrel
