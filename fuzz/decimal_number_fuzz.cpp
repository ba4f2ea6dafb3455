// Fuzz target: the exact decimal reading against a reading through binary floating point.
//
// Input: the word, any bytes. The floating-point reading below was the program's own until
// the reading became exact. The two readings part only where rounding to a double first
// moves the value: onto a half, or past the double's range (where that reading guessed
// infinity or zero from the exponent's sign alone). There the word's digits, compared as
// text with the half's, say which answer is right.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "base/characters.h"
#include "base/decimal_number.h"
#include "fuzz/fuzz_input.h"

namespace {

using zandrel::fuzz::Fault;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

std::size_t CountDigits(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (at + n < text.size() && zandrel::IsDigit(text[at + n])) ++n;
  return n;
}

// The number at the start of a word, as the program reads it.
struct Number {
  bool negative = false;
  std::string_view text;  // digits, point, fraction and exponent; "" for no number
};

Number NumberOf(std::string_view word) {
  Number number;
  std::size_t at = 0;
  if (at < word.size() && (word[at] == '+' || word[at] == '-')) {
    number.negative = word[at] == '-';
    ++at;
  }
  const std::size_t start = at;
  const std::size_t whole = CountDigits(word, at);
  at += whole;
  std::size_t fraction = 0;
  if (at < word.size() && word[at] == '.') {
    fraction = CountDigits(word, at + 1);
    if (whole > 0 || fraction > 0) at += 1 + fraction;
  }
  if (whole == 0 && fraction == 0) return number;
  if (at < word.size() && (word[at] == 'E' || word[at] == 'e')) {
    std::size_t exp_at = at + 1;
    if (exp_at < word.size() && (word[exp_at] == '+' || word[exp_at] == '-')) ++exp_at;
    const std::size_t exp_digits = CountDigits(word, exp_at);
    if (exp_digits > 0) at = exp_at + exp_digits;
  }
  number.text = word.substr(start, at - start);
  return number;
}

// A number's size as 0.DIGITS times ten to the power `point`: no leading or trailing zeros
// in DIGITS, "" for zero. Two of them compare as their values do.
struct Scaled {
  std::string digits;
  long long point = 0;

  std::strong_ordering operator<=>(const Scaled& other) const {
    // Zero lies below every other size, whatever the points say.
    if (digits.empty() != other.digits.empty()) return other.digits.empty() <=> digits.empty();
    if (point != other.point) return point <=> other.point;
    return digits <=> other.digits;
  }
  bool operator==(const Scaled&) const = default;
};

Scaled ScaledOf(std::string_view text) {
  const std::size_t e = std::min(text.find_first_of("Ee"), text.size());
  long long exponent = 0;
  if (e < text.size()) {
    std::string_view digits = text.substr(e + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    // Far beyond any word's length, and far from overflowing when the length is added.
    constexpr long long kCap = 1'000'000'000'000'000'000;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (result.ec == std::errc::result_out_of_range || exponent > kCap) exponent = kCap;
    if (negative) exponent = -exponent;
  }
  Scaled scaled;
  long long whole = 0;
  bool before_point = true;
  for (const char c : text.substr(0, e)) {
    if (c == '.') {
      before_point = false;
      continue;
    }
    if (before_point) ++whole;
    if (c == '0' && scaled.digits.empty()) {
      --whole;
      continue;
    }
    scaled.digits.push_back(c);
  }
  while (!scaled.digits.empty() && scaled.digits.back() == '0') scaled.digits.pop_back();
  scaled.point = scaled.digits.empty() ? 0 : whole + exponent;
  return scaled;
}

std::int32_t Saturated(double rounded) {
  if (rounded >= kMax) return kMax;
  if (rounded <= kMin) return kMin;
  return static_cast<std::int32_t>(rounded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string word(reinterpret_cast<const char*>(data), size);
  const std::int32_t exact = zandrel::ReadDecimalNumber(word);
  const Number number = NumberOf(word);
  if (number.text.empty()) {
    if (exact != 0) Fault("a word without a number reads as 0", word);
    return 0;
  }
  double value = 0.0;
  const auto result = std::from_chars(number.text.data(), number.text.data() + number.text.size(),
                                      value, std::chars_format::general);
  if (result.ptr != number.text.data() + number.text.size()) {
    Fault("from_chars reads the whole number", word);
  }
  const Scaled scaled = ScaledOf(number.text);
  if (result.ec == std::errc::result_out_of_range) {
    const std::int32_t limit = number.negative ? kMin : kMax;
    if (exact != (scaled.point > 0 ? limit : 0)) {
      Fault("beyond a double's range: the limit on the word's side, or 0", word);
    }
    return 0;
  }
  if (number.negative) value = -value;
  if (std::fabs(value - std::trunc(value)) != 0.5) {
    // Half to even, as the exact reading rounds.
    if (exact != Saturated(std::nearbyint(value))) {
      Fault("the same number as the floating-point reading", word);
    }
    return 0;
  }
  // On a half: the even neighbour when the word is that half, else the one on its side.
  char half_text[32];
  std::snprintf(half_text, sizeof half_text, "%.1f", std::fabs(value));
  const Scaled half = ScaledOf(half_text);
  const double toward_zero = std::trunc(value);
  const double away = toward_zero + (value < 0 ? -1 : 1);
  double expected = std::fmod(toward_zero, 2) == 0 ? toward_zero : away;
  if (scaled < half) expected = toward_zero;
  if (scaled > half) expected = away;
  if (exact != Saturated(expected)) Fault("on a half: the neighbour the digits give", word);
  return 0;
}
