// The report line and the report file.
#include "report/report_line.h"

#include "report_texts/lines.h"

namespace zandrel {
namespace {

namespace texts = report_texts;

void ScreenLineEnd(Report& report) {
  report.machine->ConsoleLineEnd();
  ++report.ScreenLines;
}

void WriteIntoFile(Report& report, std::string_view bytes) {
  if (!report.ReportChannel || report.WriteFailed || bytes.empty()) return;
  if (report.machine->WriteFile(report.FileHandle, bytes)) return;
  report.WriteFailed = true;
  report.WriteErrorUntold = true;
}

// The pieces of the open line go into the file in one write when the line ends: other runs
// appending to the same file then never split one of its lines.
void WriteOpenLine(Report& report) {
  WriteIntoFile(report, report.OpenFileLine);
  report.OpenFileLine.clear();
}

void TellWriteError(Report& report) {
  report.WriteErrorUntold = false;
  report.machine->ConsoleWrite(texts::kErrorWriting);
  report.machine->ConsoleWrite(report.ReportFileName);
  ScreenLineEnd(report);
}

// The refusal's message, on the screen only; the run ends.
bool FailOpening(Report& report, std::string_view before, std::string_view after) {
  report.OpeningRefusal = std::string(before) + report.ReportFileName + std::string(after);
  report.machine->ConsoleWrite(report.OpeningRefusal);
  ScreenLineEnd(report);
  return false;
}

}  // namespace

void ReportLine(Report& report, std::string_view text) {
  const bool ended = text.size() >= 2 && text.substr(text.size() - 2) == LineEnd;
  if (ended) text.remove_suffix(2);
  report.machine->ConsoleWrite(text);
  const bool into_file = report.ReportChannel && !report.WriteFailed;
  if (into_file) report.OpenFileLine.append(text);
  if (ended) {
    ScreenLineEnd(report);
    if (into_file) report.OpenFileLine.append(LineEnd);
    WriteOpenLine(report);
    if (report.WriteErrorUntold) TellWriteError(report);
  }
}

bool OpenReportFile(Report& report) {
  if (report.ReportFileName.empty()) return true;
  const FileSearchResult search = report.machine->FindFile(report.ReportFileName);
  if (search == FileSearchResult::kFailed) return FailOpening(report, texts::kErrorOpening, "");
  const bool found = search == FileSearchResult::kFound;
  int handle;
  if (report.ReportAppend) {
    if (!found) return FailOpening(report, texts::kTheFile, texts::kNotFound);
    handle = report.machine->OpenForAppend(report.ReportFileName);
  } else {
    if (found) return FailOpening(report, texts::kTheFile, texts::kAlreadyExists);
    // Created only if absent, so a file that appeared since the search is not overwritten.
    handle = report.machine->CreateNewFile(report.ReportFileName);
  }
  if (handle < 0) return FailOpening(report, texts::kErrorOpening, "");
  report.FileHandle = handle;
  report.ReportChannel = true;
  return true;
}

void PrintReportFileLine(Report& report) {
  const bool line_open = !report.OpenFileLine.empty();
  WriteOpenLine(report);
  const bool had_file = report.ReportChannel;
  if (had_file) {
    // Closed before the line says where the report is: a DOS may fail the writes only here.
    report.ReportChannel = false;
    if (!report.machine->CloseFile(report.FileHandle) && !report.WriteFailed) {
      report.WriteFailed = true;
      report.WriteErrorUntold = true;
    }
  }
  if (report.WriteErrorUntold) {
    if (line_open) ScreenLineEnd(report);
    TellWriteError(report);
  }
  if (!had_file || report.WriteFailed) return;
  report.machine->ConsoleWrite(report.ReportAppend ? texts::kOutputAppended : texts::kOutputLogged);
  report.machine->ConsoleWrite(report.ReportFileName);
  ScreenLineEnd(report);
}

}  // namespace zandrel
