// Decimal number reading.
#include "base/decimal_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "base/characters.h"

namespace zandrel {
namespace {

std::size_t CountDigits(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (at + n < text.size() && IsDigit(text[at + n])) ++n;
  return n;
}

}  // namespace

double ReadDecimalValue(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const std::size_t number_start = at;
  const std::size_t whole = CountDigits(text, at);
  at += whole;
  std::size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    fraction = CountDigits(text, at + 1);
    if (whole > 0 || fraction > 0) at += 1 + fraction;
  }
  if (whole == 0 && fraction == 0) return 0.0;
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
    std::size_t exp_at = at + 1;
    if (exp_at < text.size() && (text[exp_at] == '+' || text[exp_at] == '-')) ++exp_at;
    const std::size_t exp_digits = CountDigits(text, exp_at);
    if (exp_digits > 0) at = exp_at + exp_digits;
  }
  double value = 0.0;
  const auto result = std::from_chars(text.data() + number_start, text.data() + at, value,
                                      std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large: infinity; too small: zero. from_chars leaves value untouched then.
    const std::string_view digits = text.substr(number_start, at - number_start);
    const std::size_t e = digits.find_first_of("Ee");
    const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

std::int32_t RoundToInt32(double value) {
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  // std::nearbyint rounds in the default mode: to nearest, a half to even.
  const double rounded = std::nearbyint(value);
  if (rounded >= kMax) return std::numeric_limits<std::int32_t>::max();
  if (rounded <= kMin) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

std::int32_t ReadDecimalNumber(std::string_view text) {
  return RoundToInt32(ReadDecimalValue(text));
}

}  // namespace zandrel
