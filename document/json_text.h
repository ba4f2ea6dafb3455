// JSON text, built value by value: objects and arrays keep their members on lines of their
// own, indented by two blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zandrel::document {

// `text` as a JSON string with its quotes. Bytes of 128 and above are taken as the characters
// U+0080 to U+00FF, since a report carries on-disk bytes of no known character set.
std::string JsonString(std::string_view text);

class Json {
 public:
  static Json Text(std::string_view text) { return Json(JsonString(text)); }
  static Json Integer(std::int64_t value) { return Json(std::to_string(value)); }
  static Json Boolean(bool value) { return Json(value ? "true" : "false"); }
  static Json Null() { return Json("null"); }
  static Json Of(const std::optional<std::int64_t>& number) {
    return number ? Integer(*number) : Null();
  }
  static Json Object(std::vector<std::pair<std::string, Json>> members);
  static Json Array(std::vector<Json> values);

  const std::string& text() const { return text_; }

 private:
  explicit Json(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace zandrel::document
