// The wrapping arithmetic at the edges of the 32-bit range, at compile time (a helper that
// overflowed there would be no constant expression) and at run time (where the sanitizer
// build checks the same operations).
#include "base/int32.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

static_assert(Add32(kMax, 1) == kMin);
static_assert(Add32(kMin, -1) == kMax);
static_assert(Add32(0x7FFFFF00, 0x200) == -2147483392);  // a label entry that ends past 2^31
static_assert(Sub32(kMin, 1) == kMax);
static_assert(Sub32(0, kMin) == kMin);
static_assert(Mul32(kMax, 2) == -2);
static_assert(Mul32(65536, 65536) == 0);
static_assert(Div32(kMin, -1) == kMin);
static_assert(Div32(-7, 2) == -3);  // toward zero
static_assert(Mod32(kMin, -1) == 0);
static_assert(Mod32(-7, 2) == -1);
static_assert(Wrap16(0x18000) == -32768);

struct Row {
  std::int32_t a, b, sum, difference, product;
};

TEST(Int32, WrapsAtTheEdgesAtRunTime) {
  // volatile: computed when the test runs, where the sanitizer build looks.
  const Row rows[] = {
      {kMax, 1, kMin, kMax - 1, kMax},
      {kMin, -1, kMax, kMin + 1, kMin},
      {0x7FFFFF00, 0x200, -2147483392, 0x7FFFFD00, -131072},
      {kMin, kMin, 0, 0, 0},
  };
  for (const Row& row : rows) {
    volatile std::int32_t a = row.a, b = row.b;
    EXPECT_EQ(Add32(a, b), row.sum) << row.a << " " << row.b;
    EXPECT_EQ(Sub32(a, b), row.difference) << row.a << " " << row.b;
    EXPECT_EQ(Mul32(a, b), row.product) << row.a << " " << row.b;
  }
  volatile std::int32_t minus_one = -1;
  EXPECT_EQ(Div32(kMin, minus_one), kMin);
  EXPECT_EQ(Mod32(kMin, minus_one), 0);
}

}  // namespace
}  // namespace zandrel
