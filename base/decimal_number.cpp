// Decimal number reading, in integers only.
#include "base/decimal_number.h"

#include <limits>

#include "base/characters.h"

namespace zandrel {
namespace {

// An exponent's size is counted up to this and no further. No word that fits in memory has
// enough digits to bring a value with a larger exponent back within reach of 32 bits.
constexpr std::int64_t kExponentCap = 1'000'000'000'000'000;

// Beyond this many digits before the point a value lies outside 32 bits, whatever they are.
constexpr std::int64_t kMostWholeDigits = 10;

std::size_t CountDigits(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (at + n < text.size() && IsDigit(text[at + n])) ++n;
  return n;
}

// The digits of the number, whole part and fraction, as one row; 0 past its end.
struct DigitRow {
  std::string_view whole;
  std::string_view fraction;

  std::size_t size() const { return whole.size() + fraction.size(); }
  int operator[](std::size_t i) const {
    if (i < whole.size()) return whole[i] - '0';
    i -= whole.size();
    return i < fraction.size() ? fraction[i] - '0' : 0;
  }
};

// The exponent after E or e at `at`, if digits follow its optional sign; moves `at` past it.
std::int64_t ReadExponent(std::string_view text, std::size_t& at) {
  if (at >= text.size() || (text[at] != 'E' && text[at] != 'e')) return 0;
  std::size_t digits_at = at + 1;
  bool negative = false;
  if (digits_at < text.size() && (text[digits_at] == '+' || text[digits_at] == '-')) {
    negative = text[digits_at] == '-';
    ++digits_at;
  }
  const std::size_t digits = CountDigits(text, digits_at);
  if (digits == 0) return 0;
  std::int64_t exponent = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    exponent = exponent * 10 + (text[digits_at + i] - '0');
    if (exponent > kExponentCap) exponent = kExponentCap;
  }
  at = digits_at + digits;
  return negative ? -exponent : exponent;
}

std::int32_t Saturated(std::int64_t value) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  if (value > kMax) return kMax;
  if (value < kMin) return kMin;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t ReadDecimalNumber(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  DigitRow row;
  row.whole = text.substr(at, CountDigits(text, at));
  at += row.whole.size();
  if (at < text.size() && text[at] == '.') {
    row.fraction = text.substr(at + 1, CountDigits(text, at + 1));
    if (row.size() > 0) at += 1 + row.fraction.size();
  }
  if (row.size() == 0) return 0;
  const std::int64_t exponent = ReadExponent(text, at);

  std::size_t first = 0;  // the first digit that is not 0
  while (first < row.size() && row[first] == 0) ++first;
  if (first == row.size()) return 0;
  // The value is 0.ddd... (from `first` on) times ten to the power `point`.
  const std::int64_t point = static_cast<std::int64_t>(row.whole.size()) -
                             static_cast<std::int64_t>(first) + exponent;
  if (point > kMostWholeDigits) {
    return negative ? std::numeric_limits<std::int32_t>::min()
                    : std::numeric_limits<std::int32_t>::max();
  }
  if (point < 0) return 0;  // below 0.1

  const std::size_t tenths_at = first + static_cast<std::size_t>(point);
  std::int64_t whole = 0;
  for (std::size_t i = first; i < tenths_at; ++i) whole = whole * 10 + row[i];
  // A tenths digit of 5 is a half only when no other digit but 0 follows it.
  bool above_half = false;
  for (std::size_t i = tenths_at + 1; i < row.size() && !above_half; ++i) above_half = row[i] != 0;
  const int tenths = row[tenths_at];
  if (tenths > 5 || (tenths == 5 && (above_half || whole % 2 != 0))) ++whole;
  return Saturated(negative ? -whole : whole);
}

std::int32_t NearestQuotient(std::int32_t value, std::int32_t divisor) {
  std::int64_t quotient = value / divisor;
  const std::int64_t twice_rest = 2 * static_cast<std::int64_t>(value % divisor);
  if (twice_rest > divisor || (twice_rest == divisor && quotient % 2 != 0)) ++quotient;
  if (-twice_rest > divisor || (-twice_rest == divisor && quotient % 2 != 0)) --quotient;
  return Saturated(quotient);
}

}  // namespace zandrel
