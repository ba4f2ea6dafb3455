// Geometry of an IDE position.
#include "disk/ide_geometry.h"

namespace zandrel {

void DetectIdeGeometry(DiskAccess&, std::int16_t drive, std::int32_t& cylinders, std::int32_t&,
                       std::int32_t&, DiskRecord& disk) {
  // No device answers on the controller yet: the position is reported as absent.
  cylinders = -1;
  disk.DriveCode = drive;
}

}  // namespace zandrel
