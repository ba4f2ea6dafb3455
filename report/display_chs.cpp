// The CHS address the report shows for an LBA.
#include "report/display_chs.h"

#include "base/int32.h"
#include "disk/chs.h"

namespace zandrel {

ChsAddress LbaToChs(std::int32_t lba, const DiskRecord& disk) {
  if (disk.Heads == 0 || disk.Sectors == 0) return {};
  const ChsAddress chs = ChsOfLba(lba, disk.Heads, disk.Sectors);
  return {chs.cylinder, Wrap16(chs.head), Wrap16(chs.sector)};
}

}  // namespace zandrel
