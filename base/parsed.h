// A parsed value, or the reason there is none.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zandrel {

// Why a value cannot be had, in words fit for one line of standard error.
struct ParseFailure {
  std::string reason;
};

// A parsed value, or the reason there is none. Converts from T and from ParseFailure so
// that a parser can `return value;` or `return ParseFailure{"..."};`.
template <typename T>
struct Parsed {
  Parsed(T parsed) : value(std::move(parsed)) {}
  Parsed(ParseFailure failure) : error(std::move(failure.reason)) {}

  explicit operator bool() const { return value.has_value(); }

  std::optional<T> value;  // set on success
  std::string error;       // the reason, when value is empty
};

}  // namespace zandrel
