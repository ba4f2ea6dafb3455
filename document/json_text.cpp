// JSON text.
#include "document/json_text.h"

#include <cerrno>
#include <charconv>

namespace zandrel::document {
namespace {

bool Plain(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\';
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t plain = at;
    while (plain < text.size() && Plain(text[plain])) ++plain;
    out.append(text.substr(at, plain - at));
    if (plain == text.size()) break;
    const char c = text[plain];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
      out.append(escaped, sizeof escaped);
    }
    at = plain + 1;
  }
  out += '"';
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

void FileSink::Put(std::string_view text) {
  if (error_ != 0 || text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    error_ = errno != 0 ? errno : EIO;
  }
}

JsonWriter::JsonWriter(JsonSink& sink) : sink_(sink) { pending_.reserve(kFlushAt + 256); }

void JsonWriter::Flush() {
  if (pending_.empty()) return;
  sink_.Put(pending_);
  pending_.clear();
}

void JsonWriter::Next() {
  if (keyed_) {
    keyed_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!empty_) pending_ += ',';
  pending_ += '\n';
  pending_.append(2 * static_cast<std::size_t>(depth_), ' ');
  empty_ = false;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  Next();
  AppendJsonString(pending_, name);
  pending_ += ": ";
  keyed_ = true;
  return *this;
}

void JsonWriter::Text(std::string_view text) {
  Next();
  AppendJsonString(pending_, text);
  Written();
}

void JsonWriter::Integer(std::int64_t value) {
  Next();
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  pending_.append(digits, result.ptr);
  Written();
}

void JsonWriter::Boolean(bool value) {
  Next();
  pending_ += value ? "true" : "false";
  Written();
}

void JsonWriter::Null() {
  Next();
  pending_ += "null";
  Written();
}

void JsonWriter::Open(char bracket) {
  Next();
  pending_ += bracket;
  ++depth_;
  empty_ = true;
}

// Members sit two blanks in from their brackets; an empty pair stays on one line.
void JsonWriter::Close(char bracket) {
  --depth_;
  if (!empty_) {
    pending_ += '\n';
    pending_.append(2 * static_cast<std::size_t>(depth_), ' ');
  }
  pending_ += bracket;
  // The bracket closed was a member or an item of the one now innermost.
  empty_ = false;
  Written();
}

}  // namespace zandrel::document
