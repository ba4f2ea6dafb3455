// Fixed-width number texts and cleaned on-disk text.
#include "report/field_format.h"

#include <gtest/gtest.h>

namespace zandrel {
namespace {

struct FieldCase {
  std::int32_t value;
  std::int16_t width;
  const char* right;
  const char* zero;
};

TEST(FieldFormat, RightAndZeroPaddedTexts) {
  const FieldCase cases[] = {
      {0, 5, "    0", "00000"},
      {123456789, 9, "123456789", "123456789"},
      {1234567890, 9, "      ---", "234567890"},
      {1000, 3, " --", "000"},
      {10, 2, "10", "10"},
      {100, 2, " -", "00"},
      {10, 1, "-", "0"},
      {-5, 3, " -5", "0-5"},
      {-5, 4, "  -5", "00-5"},
      {-1000, 4, " ---", "1000"},
      {7, 2, " 7", "07"},
      {2026, 4, "2026", "2026"},
      {12345, 4, " ---", "2345"},
      {-2147483647 - 1, 11, "-2147483648", "-2147483648"},
      {5, 0, "", ""},
      {5, -3, "", ""},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(FieldRight(c.value, c.width), c.right) << c.value << " in " << c.width;
    EXPECT_EQ(FieldZero(c.value, c.width), c.zero) << c.value << " in " << c.width;
  }
}

TEST(FieldFormat, CleanTextBlanksControlCharactersOnly) {
  const std::string field("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
  EXPECT_EQ(CleanText(field), "abc" + std::string(13, ' '));
  EXPECT_EQ(CleanText("a\tb\rc\x1F" "d\x7F\xE9"), "a b c d\x7F\xE9");
}

}  // namespace
}  // namespace zandrel
