// Reads JSON text into a tree, refusing what the grammar does not allow.
#include "document/json_value.h"

#include <cstdint>
#include <limits>

namespace zandrel::document {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Whole(JsonError* error) {
    std::optional<JsonValue> value = Value(0);
    if (value) {
      Blanks();
      if (at_ != text_.size()) {
        value.reset();
        Fail("text after the JSON value");
      }
    }
    if (!value && error != nullptr) *error = JsonError{failed_line_, why_};
    return value;
  }

 private:
  std::nullopt_t Fail(std::string why) {
    if (why_.empty()) {
      why_ = std::move(why);
      failed_line_ = line_;
    }
    return std::nullopt;
  }

  // A line feed stands only between values (a string holds none), so the blanks count lines.
  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' ||
                                  text_[at_] == '\t')) {
      if (text_[at_] == '\n') ++line_;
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

  // The four hexadecimal digits after "\u".
  std::optional<std::uint32_t> Hex4() {
    if (at_ + 4 > text_.size()) return std::nullopt;
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexValue(text_[at_ + static_cast<std::size_t>(i)]);
      if (digit < 0) return std::nullopt;
      code = code << 4 | static_cast<std::uint32_t>(digit);
    }
    at_ += 4;
    return code;
  }

  std::optional<std::string> String() {
    if (!Take('"')) {
      return Fail(at_ < text_.size() ? "expected a string" : "the text ends where a string was expected");
    }
    std::string out;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (static_cast<unsigned char>(c) < 0x20) {
        --at_;
        return Fail("a control character inside a string");
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) break;
      c = text_[at_++];
      switch (c) {
        case '"': case '\\': case '/': out += c; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::optional<std::uint32_t> code = Hex4();
          if (!code) return Fail("\\u without four hexadecimal digits");
          if (*code >= 0xDC00 && *code <= 0xDFFF) return Fail("a lone low surrogate");
          if (*code >= 0xD800 && *code <= 0xDBFF) {
            if (!Word("\\u")) return Fail("a high surrogate without its low one");
            const std::optional<std::uint32_t> low = Hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) {
              return Fail("a high surrogate without its low one");
            }
            code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
          }
          if (*code <= 0xFF) {
            out += static_cast<char>(*code);  // an on-disk byte, as zandrel writes it
          } else {
            AppendUtf8(out, *code);
          }
          break;
        }
        default:
          --at_;
          return Fail("an unknown escape in a string");
      }
    }
    if (at_ >= text_.size()) return Fail("a string without its closing quote");
    ++at_;
    return out;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  bool Number(JsonValue& value) {
    const std::size_t start = at_;
    auto digits = [this] {
      const std::size_t from = at_;
      while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
      return at_ - from;
    };
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (digits() == 0) {
      return false;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) return false;
    }
    value.kind = JsonValue::Kind::kNumber;
    value.text = std::string(text_.substr(start, at_ - start));
    return true;
  }

  std::optional<JsonValue> Value(int depth) {
    Blanks();
    if (at_ >= text_.size()) return Fail("the text ends where a value was expected");
    JsonValue value;
    value.line = line_;
    const char c = text_[at_];
    if (c == '{' || c == '[') {
      if (depth >= kJsonDepth) return Fail("arrays and objects nested too deep");
      ++at_;
      const bool object = c == '{';
      value.kind = object ? JsonValue::Kind::kObject : JsonValue::Kind::kArray;
      if (Take(object ? '}' : ']')) return value;
      do {
        std::optional<std::string> key;
        if (object) {
          key = String();
          if (!key) return std::nullopt;
          if (!Take(':')) return Fail("expected ':' after a member's name");
        }
        std::optional<JsonValue> item = Value(depth + 1);
        if (!item) return std::nullopt;
        if (object) {
          value.members.push_back(JsonMember{std::move(*key), std::move(*item)});
        } else {
          value.items.push_back(std::move(*item));
        }
      } while (Take(','));
      if (!Take(object ? '}' : ']')) {
        return Fail(object ? "expected ',' or '}' in an object" : "expected ',' or ']' in an array");
      }
      return value;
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
    if (!Number(value)) return Fail("expected a value");
    return value;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
  std::string why_;
  int failed_line_ = 0;
};

}  // namespace

const JsonValue* JsonValue::Member(std::string_view name) const {
  for (const JsonMember& member : members) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

std::optional<std::int64_t> JsonValue::Integer() const {
  if (kind != Kind::kNumber || text.empty()) return std::nullopt;
  const bool negative = text[0] == '-';
  const std::string_view digits = std::string_view(text).substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (const char c : digits) {
    if (!IsDigit(c)) return std::nullopt;  // a fraction or an exponent
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (magnitude > most + (negative ? 1 : 0)) return std::nullopt;
  if (negative) return static_cast<std::int64_t>(0 - magnitude);
  return static_cast<std::int64_t>(magnitude);
}

std::optional<JsonValue> ParseJson(std::string_view text, JsonError* error) {
  return Parser(text).Whole(error);
}

}  // namespace zandrel::document
