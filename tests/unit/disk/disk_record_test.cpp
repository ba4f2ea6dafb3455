// The drive code's two meanings and the disk words that select them.
#include "disk/disk_record.h"

#include <gtest/gtest.h>

namespace zandrel {
namespace {

TEST(DiskRecord, IdePositionWordIsTheWordThatSelectsIt) {
  for (const char* word : {"PM", "PS", "SM", "SS"}) {
    const std::int16_t code = SelectDrive(word);
    EXPECT_TRUE(IsIdePosition(code)) << word;
    EXPECT_FALSE(IsBiosDisk(code)) << word;
    EXPECT_EQ(IdePositionWord(code), word);
  }
  for (const char* word : {"1", "2", "3", "4"}) {
    const std::int16_t code = SelectDrive(word);
    EXPECT_TRUE(IsBiosDisk(code)) << word;
    EXPECT_FALSE(IsIdePosition(code)) << word;
    EXPECT_EQ(IdePositionWord(code), "") << word;
  }
  for (const std::int16_t code : {0, 5, 127, -1}) {
    EXPECT_FALSE(IsIdePosition(code)) << code;
    EXPECT_EQ(IdePositionWord(code), "") << code;
  }
}

}  // namespace
}  // namespace zandrel
