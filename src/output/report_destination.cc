#include "output/report_destination.h"

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <string>

#include "output/path_names.h"
#include "text/checked_fields.h"
#include "text/console_answers.h"
#include "text/field_sink.h"
#include "text/fields.h"
#include "text/io_error.h"

namespace peltrix::output {

namespace {

using store::Program;

bool AnswerIsYes(Program& program) {
  return text::FoldUpper(text::ReadKeyAnswer(program.console.input)) == 'Y';
}

// One round of the destination dialogue: true when the report is open.
bool TryOpenReport(Program& program) {
  text::WriteLine(program.console.screen, "Output  to?   <RET> for screen");
  // The whole answer: a name cut short would be one nobody typed, without
  // its extension.
  const std::string answer = text::ReadFileNameAnswer(program.console.input);
  text::TextOutput& report = program.ReportFile;
  if (answer.empty()) {
    program.ReportFileName.clear();
    report.BindDevice(program.console.terminal);
  } else {
    program.ReportFileName = ExpandPath(answer);
    report.BindFile(program.ReportFileName, &program.console.terminal);
    if (FileExists(program.ReportFileName)) {
      text::WriteText(program.console.screen, "File ", 0);
      text::WriteText(program.console.screen, program.ReportFileName, 0);
      text::WriteText(program.console.screen, " exists!", 0);
      text::WriteLineEnd(program.console.screen);
      text::WriteKeyQuestion(program.console, "Overwrite it?");
      if (!AnswerIsYes(program)) return false;
    }
  }
  report.Create();
  return text::FetchIoError() == 0;
}

// Asks with `prompt` until the answer is a whole number of 16 bits.
std::int16_t ReadPosition(Program& program, std::string_view prompt) {
  for (;;) {
    text::WriteLine(program.console.screen, prompt);
    const std::int32_t value = text::ReadNumberAnswer(program.console.input);
    if (text::FetchIoError() != 0) continue;
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max()) {
      continue;
    }
    return static_cast<std::int16_t>(value);
  }
}

void ChooseRange(Program& program) {
  text::WriteKeyQuestionOrStop(program.console,
                               "Analyze whole length of sequences?  [y/n]");
  store::AnalysisRange& range = program.range;
  if (AnswerIsYes(program)) {
    range.WholeLength = true;
    range.BeginPosition = 1;
    text::WriteLineOrStop(program.ReportFile, kWholeLengthLine);
    return;
  }
  range.WholeLength = false;
  range.BeginPosition = ReadPosition(program, "BEGIN at what nucleotide?");
  range.EndPosition = ReadPosition(program, "END at what nucleotide?");
}

}  // namespace

bool FileExists(std::string_view name) {
  // No entry has a name with a zero byte in it; the system would see only
  // the part in front of it.
  if (name.find('\0') != std::string_view::npos) return false;
  const std::string path(name);
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

void WriteSequenceListing(text::TextOutput& report,
                          const store::SequenceTable& table) {
  text::CheckedLineSink out(report);
  for (int n = 1; n <= table.Count; ++n) {
    const store::SequenceRecord& sequence = table.Sequence(n);
    WriteListingLine(out, n, sequence.Name, sequence.Length);
  }
}

void ChooseReportAndRange(store::Program& program) {
  while (!TryOpenReport(program)) {
  }
  WriteSequenceListing(program.ReportFile, program.table);
  ChooseRange(program);
}

}  // namespace peltrix::output
