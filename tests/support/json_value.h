// A JSON text read into a tree, for tests that compare documents: objects keep their members
// in order, numbers stay the text they were.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zandrel::test {

struct JsonValue {
  enum class Kind { kNull, kBoolean, kNumber, kText, kArray, kObject } kind = Kind::kNull;
  std::string text;  // a number's or a boolean's text; a string's characters, escapes undone
  std::vector<JsonValue> items;                           // an array's
  std::vector<std::pair<std::string, JsonValue>> members;  // an object's

  const JsonValue* Member(std::string_view name) const {
    for (const auto& [key, value] : members) {
      if (key == name) return &value;
    }
    return nullptr;
  }
};

// The value of a whole JSON text, or nothing where it is not one. \u escapes below 256 become
// that byte, as zandrel's documents write on-disk bytes.
std::optional<JsonValue> ParseJson(std::string_view text);

// Where `scan`, the scan's own document, differs from `read`, a report's read back, on the
// fields the report carries: each difference as "path: read vs scan". Fields only the scan
// has, its superblocks the report does not list ("kind": "unlisted"), and "source" are left
// aside; a null the reader gives (a dash mark, a time stamp the text shows as no calendar
// time) matches any number or text.
std::vector<std::string> DifferencesOnReaderFields(const JsonValue& read, const JsonValue& scan);

}  // namespace zandrel::test
