// The report read back as one JSON document (its schema: man/zandrel-report.1).
#pragma once

#include <string>

#include "tools/report/report_reader.h"

namespace zandrel::readback {

// The schema's version, the document's "version" field; raised when a field changes meaning
// or goes away (new fields leave it).
inline constexpr int kJsonSchemaVersion = 1;

// The document, indented by two blanks, ending with a line feed.
std::string ReportJson(const Report& report);

// `text` as a JSON string with its quotes. Bytes of 128 and above are taken as the characters
// U+0080 to U+00FF, since a report carries on-disk bytes of no known character set.
std::string JsonString(std::string_view text);

}  // namespace zandrel::readback
