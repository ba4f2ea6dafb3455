// JSON text.
#include "document/json_text.h"

#include <cstdio>

namespace zandrel::document {
namespace {

// Members indented by two blanks more than their brackets.
std::string Enclose(std::string_view open, std::string_view close,
                    const std::vector<std::string>& parts) {
  if (parts.empty()) return std::string(open) + std::string(close);
  std::string text(open);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    text += "\n  ";
    for (char c : parts[i]) {
      text += c;
      if (c == '\n') text += "  ";
    }
    if (i + 1 < parts.size()) text += ",";
  }
  return text + "\n" + std::string(close);
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

Json Json::Object(std::vector<std::pair<std::string, Json>> members) {
  std::vector<std::string> parts;
  for (auto& [name, value] : members) parts.push_back(JsonString(name) + ": " + value.text_);
  return Json(Enclose("{", "}", parts));
}

Json Json::Array(std::vector<Json> values) {
  std::vector<std::string> parts;
  for (Json& value : values) parts.push_back(std::move(value.text_));
  return Json(Enclose("[", "]", parts));
}

}  // namespace zandrel::document
