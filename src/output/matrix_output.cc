#include "output/matrix_output.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "output/matrix_file_layout.h"
#include "output/path_names.h"
#include "text/checked_fields.h"
#include "text/console_answers.h"
#include "text/fields.h"
#include "text/run_time_error.h"

namespace peltrix::output {

namespace {

using store::Program;

void WriteNames(text::TextOutput& file, const store::SequenceTable& table) {
  for (int n = 1; n <= table.Count; ++n) {
    text::WriteText(file, store::PrintableName(table.Sequence(n).Name), 0);
    text::WriteLineEndOrStop(file);
  }
}

using MatrixWriter = void (*)(text::TextOutput&, const store::SequenceTable&,
                              const store::DistanceMatrix&);

// Creates the file `name` (replacing one that exists), writes it and closes
// it. Each step is fatal on failure.
void WriteMatrixFile(const std::string& name, MatrixWriter writer,
                     Program& program) {
  text::TextOutput file(text::TextOutput::Failures::kFatal);
  file.BindFile(name, &program.console.terminal);
  file.Create();
  text::CheckIoError();
  writer(file, program.table, program.matrix);
  file.Close();
  text::CheckIoError();
}

// True when `name` leads, by whatever path, to the file `file`.
bool NamesFile(const std::string& name, const store::FileIdentity& file) {
  if (!file.known || name.find('\0') != std::string::npos) return false;
  struct stat status;
  return ::stat(name.c_str(), &status) == 0 &&
         static_cast<std::uint64_t>(status.st_dev) == file.device &&
         static_cast<std::uint64_t>(status.st_ino) == file.inode;
}

// The two refusal lines of one matrix file.
struct Refusals {
  std::string_view report;
  std::string_view save_file;
};

// Asks `question`; the answer becomes the flag. On yes writes the file,
// unless it is the file the report is being written to or the save file
// the sequences were loaded from.
void OfferMatrixFile(Program& program, std::string_view question,
                     const std::string& name, MatrixWriter writer,
                     const Refusals& refusals) {
  text::WriteKeyQuestionOrStop(program.console, question);
  program.AskMatrixFiles =
      text::FoldUpper(text::ReadKeyAnswer(program.console.input)) == 'Y';
  if (!program.AskMatrixFiles) return;
  if (name == program.ReportFileName) {
    text::WriteLineOrStop(program.console.screen, refusals.report);
    return;
  }
  // Looked at just before the file is written, so a link made meanwhile
  // is seen too.
  if (NamesFile(name, program.save_file)) {
    text::WriteLineOrStop(program.console.screen, refusals.save_file);
    return;
  }
  WriteMatrixFile(name, writer, program);
}

}  // namespace

void WriteMatrixBlock(text::TextOutput& report,
                      const store::SequenceTable& table,
                      const store::DistanceMatrix& matrix) {
  const int n = table.Count;
  text::WriteText(report, "   ", 0);
  for (int k = 1; k <= n - 1; ++k) {
    text::WriteInteger(report, k, 7);
    text::WriteChar(report, ' ', 0);
  }
  text::WriteLineEndOrStop(report);
  for (int i = 2; i <= n; ++i) {
    text::WriteInteger(report, i, 3);
    text::WriteText(report, "  ", 0);
    for (int j = 1; j <= i - 1; ++j) {
      text::WriteReal(report, matrix(j, i), 8, 3);
    }
    text::WriteLineEndOrStop(report);
  }
}

void WriteLowerMatrix(text::TextOutput& file, const store::SequenceTable& table,
                      const store::DistanceMatrix& matrix) {
  const int n = table.Count;
  text::WriteInteger(file, n, 0);
  text::WriteLineEndOrStop(file);
  WriteNames(file, table);
  for (int i = 2; i <= n; ++i) {
    for (int j = 1; j <= i - 1; ++j) {
      text::WriteReal(file, matrix(j, i), kMatrixFieldWidth, kMatrixDecimals);
    }
    text::WriteLineEndOrStop(file);
  }
}

void WriteUpperMatrix(text::TextOutput& file, const store::SequenceTable& table,
                      const store::DistanceMatrix& matrix) {
  const int n = table.Count;
  WriteNames(file, table);
  text::WriteLineEndOrStop(file);
  for (int i = 1; i <= n; ++i) {
    for (int block = 1; block <= i - 1; ++block) {
      text::WriteText(file, "", kMatrixFieldWidth);
    }
    for (int j = i + 1; j <= n; ++j) {
      text::WriteReal(file, matrix(i, j), kMatrixFieldWidth, kMatrixDecimals);
    }
    text::WriteLineEndOrStop(file);
  }
}

void WriteMatrixOutputs(store::Program& program) {
  WriteMatrixBlock(program.ReportFile, program.table, program.matrix);
  const MatrixFileNames names = MatrixFileNamesFor(program.ReportFileName);
  if (!program.AskMatrixFiles) return;
  // "an lower" is the question's own wording, kept on purpose: scripts and
  // users wait for this exact text.
  OfferMatrixFile(program, "Need an lower matrix?", names.lower,
                  WriteLowerMatrix,
                  {"The lower matrix file would replace the report: not "
                   "written.",
                   "The lower matrix file would replace the save file: not "
                   "written."});
  OfferMatrixFile(program,
                  "Need to build a file with the upper triangle? (As per "
                  "Arbex)",
                  names.upper, WriteUpperMatrix,
                  {"The upper triangle file would replace the report: not "
                   "written.",
                   "The upper triangle file would replace the save file: not "
                   "written."});
}

}  // namespace peltrix::output
