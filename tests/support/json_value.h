// The comparison of two documents, for the tests: the scan's own and a report's read back.
// Both are read with the document room's JSON reader.
#pragma once

#include <string>
#include <vector>

#include "document/json_value.h"

namespace zandrel::test {

using document::JsonValue;
using document::ParseJson;

// Where `scan`, the scan's own document, differs from `read`, a report's read back, on the
// fields the report carries: each difference as "path: read vs scan". Fields only the scan
// has, its superblocks the report does not list ("kind": "unlisted"), and "source" are left
// aside; a null the reader gives (a dash mark, a time stamp the text shows as no calendar
// time) matches any number or text.
std::vector<std::string> DifferencesOnReaderFields(const JsonValue& read, const JsonValue& scan);

}  // namespace zandrel::test
