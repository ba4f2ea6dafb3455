// The JSON document of a run (its schema: man/zandrel-report.1), of a report read back or of
// the scan itself.
#pragma once

#include <string>

#include "document/document.h"
#include "document/json_text.h"

namespace zandrel::document {

// The schema's version, the document's "version" field; raised when a field changes meaning
// or goes away (new fields leave it).
inline constexpr int kJsonSchemaVersion = 1;

// Every number of an LBA, an offset or a size counts sectors of this many bytes.
inline constexpr std::int64_t kSectorBytes = 512;

// Seconds since 1970-01-01 00:00:00 UTC as ISO 8601 text, "2026-10-14T09:30:00Z", by the
// proleptic Gregorian calendar.
std::string IsoTime(std::int64_t seconds);

// The document, indented by two blanks, ending with a line feed, written to `sink` as it is
// made, each value once. The fields that only the scan knows are written where `report.scan`
// is set.
void WriteDocumentJson(const Report& report, JsonSink& sink);

// The same document as one text.
std::string DocumentJson(const Report& report);

}  // namespace zandrel::document
