// Segment and offset addressing of the program's buffers.
#include "machine/emulated/bios/memory_map.h"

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

// Bytes are lent only to the whole of a buffer marked as one the program only reads, and a
// later access that may write into it shows the buffer's own bytes again.
TEST(MemoryMap, LendsOnlyToAWholeMarkedBuffer) {
  MemoryMap memory;
  std::array<std::uint8_t, 1024> buffer{};
  const std::array<std::uint8_t, 1024> elsewhere{};
  const FarPointer at = memory.Map(buffer);
  EXPECT_FALSE(memory.Lendable(at, 1024));
  memory.Lend(at, elsewhere.data());  // not marked: ignored
  EXPECT_EQ(memory.View(buffer).data(), buffer.data());
  EXPECT_TRUE(memory.Lendable(at, 1024));
  EXPECT_FALSE(memory.Lendable(at, 512));
  EXPECT_FALSE(memory.Lendable({at.segment, 512}, 512));
  memory.Lend(at, elsewhere.data());
  EXPECT_EQ(memory.View(buffer).data(), elsewhere.data());
  EXPECT_EQ(memory.View(buffer).size(), 1024u);
  ASSERT_FALSE(memory.Resolve({at.segment, 512}, 1).empty());
  EXPECT_EQ(memory.View(buffer).data(), buffer.data());
}

}  // namespace
}  // namespace zandrel
