// JSON text, written value by value straight to where it goes: objects and arrays keep their
// members on lines of their own, indented by two blanks a level.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel::document {

// `text` as a JSON string with its quotes. Bytes of 128 and above are taken as the characters
// U+0080 to U+00FF, since a report carries on-disk bytes of no known character set.
std::string JsonString(std::string_view text);

// Where JSON text goes, a piece at a time.
class JsonSink {
 public:
  virtual ~JsonSink() = default;
  virtual void Put(std::string_view text) = 0;
};

// Appends to a string.
class StringSink : public JsonSink {
 public:
  explicit StringSink(std::string& text) : text_(text) {}
  void Put(std::string_view text) override { text_.append(text); }

 private:
  std::string& text_;
};

// Writes to a stdio file; after the first refused write it writes nothing more and keeps
// that write's errno.
class FileSink : public JsonSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  void Put(std::string_view text) override;
  bool Failed() const { return error_ != 0; }
  int Error() const { return error_; }

 private:
  std::FILE* file_;
  int error_ = 0;
};

// One JSON value written in order: each member's name and value, each array item, each
// bracket, once, its indentation known from the depth. Gathers up to 64 KiB before it hands
// them to the sink; Flush (or the end of the writer) hands the rest. The caller writes a
// well-formed value: a Key before each member's value, none in an array.
class JsonWriter {
 public:
  explicit JsonWriter(JsonSink& sink);
  ~JsonWriter() { Flush(); }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  // The next member's name, within an object; its value follows.
  JsonWriter& Key(std::string_view name);

  void Text(std::string_view text);
  void Integer(std::int64_t value);
  void Boolean(bool value);
  void Null();
  void Of(const std::optional<std::int64_t>& number) { number ? Integer(*number) : Null(); }
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }

  // Text outside any value, as the line feed after a document.
  void Raw(std::string_view text) { pending_.append(text); }
  void Flush();

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;

  // What a value or a member begins with: the comma after the one before, its own line.
  void Next();
  void Open(char bracket);
  void Close(char bracket);
  void Written() {
    if (pending_.size() >= kFlushAt) Flush();
  }

  JsonSink& sink_;
  std::string pending_;
  int depth_ = 0;       // brackets open
  bool empty_ = true;   // nothing written yet inside the innermost bracket
  bool keyed_ = false;  // a member's name written, its value next
};

}  // namespace zandrel::document
