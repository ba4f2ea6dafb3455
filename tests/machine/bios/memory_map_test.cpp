// Segment and offset addressing of the program's buffers.
#include "machine/bios/memory_map.h"

#include <array>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

TEST(MemoryMap, ResolvesOnlyInsideTheMappedBuffer) {
  MemoryMap memory;
  std::array<std::uint8_t, 512> first{};
  std::array<std::uint8_t, 16> second{};
  const FarPointer a = memory.Map(first);
  const FarPointer b = memory.Map(second);
  EXPECT_NE(a.segment, b.segment);
  EXPECT_EQ(memory.Map(first).segment, a.segment);

  EXPECT_EQ(memory.Resolve(a, 512).data(), first.data());
  EXPECT_EQ(memory.Resolve({a.segment, 100}, 412).data(), first.data() + 100);
  EXPECT_TRUE(memory.Resolve({a.segment, 100}, 413).empty());
  EXPECT_TRUE(memory.Resolve(b, 17).empty());
  EXPECT_TRUE(memory.Resolve({0, 0}, 1).empty());
  EXPECT_TRUE(memory.Resolve({static_cast<std::uint16_t>(b.segment + 1), 0}, 1).empty());
}

}  // namespace
}  // namespace zandrel
