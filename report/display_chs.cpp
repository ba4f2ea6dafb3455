// The CHS address the report shows for an LBA.
#include "report/display_chs.h"

#include "base/int32.h"
#include "disk/chs.h"

namespace zandrel {

ChsAddress LbaToChs(std::int32_t lba, const DiskRecord& disk) {
  if (disk.Heads == 0 || disk.Sectors == 0) return {};
  const ChsAddress chs = SplitLba(lba, disk.Heads, disk.Sectors);
  return {chs.Cylinder, Wrap16(chs.Head), Wrap16(chs.Sector)};
}

}  // namespace zandrel
