// A JSON text read into a tree: objects keep their members in order, numbers stay the text
// they were. For a run's document given back to zandrel-report, and for the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::document {

struct JsonMember;

struct JsonValue {
  enum class Kind { kNull, kBoolean, kNumber, kText, kArray, kObject } kind = Kind::kNull;
  std::string text;  // a number's or a boolean's text; a string's bytes, escapes undone
  std::vector<JsonValue> items;     // an array's
  std::vector<JsonMember> members;  // an object's, in their order
  int line = 0;  // where the value begins in the text, counted from 1

  // The first member of that name, or nullptr (also for what is no object).
  const JsonValue* Member(std::string_view name) const;
  // A number without fraction or exponent within 64 bits, or nullopt.
  std::optional<std::int64_t> Integer() const;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

struct JsonError {
  int line = 0;         // counted from 1
  std::string message;  // what was expected there
};

// The value of a whole JSON text (RFC 8259), or nothing where it is not one, and then why
// in `error` where one is given. \u escapes below 256 become that byte, as zandrel's
// documents write on-disk bytes; others become their UTF-8 bytes. Arrays and objects nest
// at most kJsonDepth deep, which a document never comes near.
inline constexpr int kJsonDepth = 64;
std::optional<JsonValue> ParseJson(std::string_view text, JsonError* error = nullptr);

}  // namespace zandrel::document
