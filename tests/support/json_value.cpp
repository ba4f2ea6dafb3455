// A JSON reader for the tests, and the comparison of two documents.
#include "tests/support/json_value.h"

namespace zandrel::test {
namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Whole() {
    std::optional<JsonValue> value = Value();
    Blanks();
    if (!value || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' ||
                                  text_[at_] == '\t')) {
      ++at_;
    }
  }
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      c = text_[at_++];
      if (c == 'u') {
        if (at_ + 4 > text_.size()) return std::nullopt;
        const unsigned long code = std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16);
        at_ += 4;
        if (code > 0xFF) return std::nullopt;  // no document of zandrel's has one
        out += static_cast<char>(code);
      } else if (c == 'n') {
        out += '\n';
      } else if (c == 't') {
        out += '\t';
      } else if (c == 'r') {
        out += '\r';
      } else {
        out += c;
      }
    }
    if (at_ >= text_.size()) return std::nullopt;
    ++at_;
    return out;
  }

  std::optional<JsonValue> Value() {
    Blanks();
    if (at_ >= text_.size()) return std::nullopt;
    JsonValue value;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      value.kind = JsonValue::Kind::kObject;
      if (Take('}')) return value;
      do {
        std::optional<std::string> key = String();
        if (!key || !Take(':')) return std::nullopt;
        std::optional<JsonValue> member = Value();
        if (!member) return std::nullopt;
        value.members.emplace_back(std::move(*key), std::move(*member));
      } while (Take(','));
      return Take('}') ? std::optional(value) : std::nullopt;
    }
    if (c == '[') {
      ++at_;
      value.kind = JsonValue::Kind::kArray;
      if (Take(']')) return value;
      do {
        std::optional<JsonValue> item = Value();
        if (!item) return std::nullopt;
        value.items.push_back(std::move(*item));
      } while (Take(','));
      return Take(']') ? std::optional(value) : std::nullopt;
    }
    if (c == '"') {
      std::optional<std::string> text = String();
      if (!text) return std::nullopt;
      value.kind = JsonValue::Kind::kText;
      value.text = std::move(*text);
      return value;
    }
    if (Word("null")) return value;
    if (Word("true") || Word("false")) {
      value.kind = JsonValue::Kind::kBoolean;
      value.text = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u' ? "true" : "false";
      return value;
    }
    const std::size_t start = at_;
    while (at_ < text_.size() && (text_[at_] == '-' || (text_[at_] >= '0' && text_[at_] <= '9'))) {
      ++at_;
    }
    if (at_ == start) return std::nullopt;
    value.kind = JsonValue::Kind::kNumber;
    value.text = std::string(text_.substr(start, at_ - start));
    return value;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

bool Unlisted(const JsonValue& item) {
  const JsonValue* kind = item.Member("kind");
  return kind != nullptr && kind->text == "unlisted";
}

std::string Shown(const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::kNull: return "null";
    case JsonValue::Kind::kText: return "\"" + value.text + "\"";
    case JsonValue::Kind::kArray: return "[" + std::to_string(value.items.size()) + " items]";
    case JsonValue::Kind::kObject: return "{...}";
    default: return value.text;
  }
}

void Compare(const std::string& path, const JsonValue& read, const JsonValue& scan,
             std::vector<std::string>& differences) {
  // What a text cannot tell (a dash mark, a time stamp the text shows as no calendar time),
  // the scan may.
  if (read.kind == JsonValue::Kind::kNull &&
      (scan.kind == JsonValue::Kind::kNumber || scan.kind == JsonValue::Kind::kText)) {
    return;
  }
  if (read.kind != scan.kind) {
    differences.push_back(path + ": " + Shown(read) + " vs " + Shown(scan));
    return;
  }
  if (read.kind == JsonValue::Kind::kObject) {
    for (const auto& [name, value] : read.members) {
      if (path.empty() && name == "source") continue;
      const JsonValue* other = scan.Member(name);
      if (other == nullptr) {
        differences.push_back(path + "." + name + ": missing from the scan's");
        continue;
      }
      Compare(path + "." + name, value, *other, differences);
    }
    return;
  }
  if (read.kind == JsonValue::Kind::kArray) {
    std::vector<const JsonValue*> listed;
    for (const JsonValue& item : scan.items) {
      if (!Unlisted(item)) listed.push_back(&item);
    }
    if (listed.size() != read.items.size()) {
      differences.push_back(path + ": " + std::to_string(read.items.size()) + " vs " +
                            std::to_string(listed.size()) + " items");
      return;
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
      Compare(path + "[" + std::to_string(i) + "]", read.items[i], *listed[i], differences);
    }
    return;
  }
  if (read.text != scan.text) differences.push_back(path + ": " + Shown(read) + " vs " + Shown(scan));
}

}  // namespace

std::optional<JsonValue> ParseJson(std::string_view text) { return Parser(text).Whole(); }

std::vector<std::string> DifferencesOnReaderFields(const JsonValue& read, const JsonValue& scan) {
  std::vector<std::string> differences;
  Compare("", read, scan, differences);
  return differences;
}

}  // namespace zandrel::test
