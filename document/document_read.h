// A run's JSON document read back into the model it was written from: the scan's own
// (zandrel --json) or a report's read back (zandrel-report --json). DocumentJson of what it
// reads is the text it was given, for every document the two programs write.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "document/document.h"

namespace zandrel::document {

struct DocumentRead {
  std::optional<Report> report;  // set when the whole text was read
  int line = 0;                  // else the line at fault, counted from 1
  std::string message;           // and what was expected there
};

// Reads a document of schema "zandrel-report", version kJsonSchemaVersion. Members it does
// not know are left aside (a later version 1 may add some); fields that follow from others
// (label_sector, start_byte, size_bytes, size_sectors, a file system's write_time, a row's
// letter) are not read, since the writer derives them again. The scan's own fields are
// read where the document has them, and `scan` is set for a scan's document.
DocumentRead ReadDocument(std::string_view text);

}  // namespace zandrel::document
