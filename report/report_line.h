// The one way the program reports: a text on the screen and into the open report file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/machine.h"

namespace zandrel {

// Carriage return and line feed: appended to a text handed to ReportLine, it ends the line.
inline constexpr std::string_view LineEnd = "\r\n";

// The report and its file.
struct Report {
  Machine* machine = nullptr;
  std::string ReportFileName;  // as on the command line, without "+"; "" for none
  bool ReportAppend = false;   // append to an existing file
  bool ReportChannel = false;  // the report file is open
  int FileHandle = -1;
  // What the open line has put into the file so far; written when the line ends.
  std::string OpenFileLine;
  // Set by the first write into the file that fails; nothing more goes into the file then.
  bool WriteFailed = false;
  // The failure is told on the screen once the screen line it happened in has ended.
  bool WriteErrorUntold = false;
  // The lines ended on the screen so far: those of the report and the screen's own.
  std::int32_t ScreenLines = 0;
  // The message of OpenReportFile's refusal, as the screen shows it; "" when it opened.
  std::string OpeningRefusal;
};

// Prints `text` on the screen and, when a report file is open, into it. A text whose last
// two characters are LineEnd ends the line (on the screen a line end, in the file CR LF);
// any other text leaves the line open. The file gets each line in one write, when the line
// ends.
// A failed file write prints "Error writing " and the file name on the screen, once, on a
// line of its own after the line it happened in.
void ReportLine(Report& report, std::string_view text);

// Opens the report file named by ReportFileName (nothing to do when it is ""): appends to
// an existing file or creates a new one, never overwriting. True when there is no file to
// open or it is open; on a refusal it prints its message on the screen and returns false,
// and the run ends with exit code 1 without another word.
bool OpenReportFile(Report& report);

// The closing line of the run, on the screen only: where the report was written. A line left
// open goes into the file first, then the file is closed; a close that fails is a failed
// write. After a failed write there is no such line, only the untold error, if any.
void PrintReportFileLine(Report& report);

}  // namespace zandrel
