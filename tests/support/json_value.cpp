// The comparison of two documents, for the tests.
#include "tests/support/json_value.h"

namespace zandrel::test {
namespace {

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

std::vector<std::string> DifferencesOnReaderFields(const JsonValue& read, const JsonValue& scan) {
  std::vector<std::string> differences;
  Compare("", read, scan, differences);
  return differences;
}

}  // namespace zandrel::test
