// The CHS address the report shows for an LBA, and back by ChsToLba.
#include "report/display_chs.h"

#include <gtest/gtest.h>

#include "disk/sector_reading.h"
#include "tests/support/disk_records.h"

namespace zandrel {
namespace {

TEST(LbaToChs, ConvertsBothWays) {
  const DiskRecord disk = testing::BiosDisk(130, 16, 63);
  struct Case {
    std::int32_t lba, cylinder;
    std::int16_t head, sector;
  };
  for (const Case& c : {Case{0, 0, 0, 1}, Case{63, 0, 1, 1}, Case{1008, 1, 0, 1},
                        Case{2000, 1, 15, 48}, Case{131039, 129, 15, 63}, Case{200000, 198, 6, 39}}) {
    const ChsAddress chs = LbaToChs(c.lba, disk);
    EXPECT_EQ(chs.cylinder, c.cylinder) << c.lba;
    EXPECT_EQ(chs.head, c.head) << c.lba;
    EXPECT_EQ(chs.sector, c.sector) << c.lba;
    EXPECT_EQ(ChsToLba(c.cylinder, c.head, c.sector, disk), c.lba);
  }
  for (std::int32_t lba = 0; lba < 130 * 16 * 63; lba += 97) {
    const ChsAddress chs = LbaToChs(lba, disk);
    ASSERT_EQ(ChsToLba(chs.cylinder, chs.head, chs.sector, disk), lba);
  }
}

}  // namespace
}  // namespace zandrel
