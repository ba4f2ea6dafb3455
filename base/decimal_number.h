// Numbers typed by the user (cylinder words, TKHEADS), read as a decimal number.
#pragma once

#include <cstdint>
#include <string_view>

namespace zandrel {

// Reads a decimal number from the start of `text`: optional sign, digits, optional decimal
// point and fraction, optional exponent (E or e). Reading stops at the first character that
// does not fit; a text that does not begin with a number reads as 0. The value is rounded
// to the nearest whole number, a half to the even neighbour, and saturates at the limits
// of a signed 32-bit integer. Exact: the digits are compared, never converted to a binary
// fraction.
std::int32_t ReadDecimalNumber(std::string_view text);

// The whole number nearest to value / divisor (divisor above 0), a half to the even one.
std::int32_t NearestQuotient(std::int32_t value, std::int32_t divisor);

}  // namespace zandrel
